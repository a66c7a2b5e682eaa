// The driver's questions to the host through asioMessage.
#include "engine/asio_twhda.h"

long AsioTwHda::QueryHostSelector(long selector) {
    if (!_callbacks || !_callbacks->asioMessage) return 0;
    if (_callbacks->asioMessage(kAsioSelectorSupported, selector, nullptr, nullptr) == 0) return 0;
    return _callbacks->asioMessage(selector, 0, nullptr, nullptr);
}
