// The driver's messages to the host through asioMessage.
#include "engine/asio_twhda.h"

// True means the message was sent. On false *answer is left as it was, so callers set it
// beforehand. Once entered, the gate is left on both paths, with or without a message.
bool AsioTwHda::SendAsioMessage(HostCall::Kind kind, long selector, long value, long* answer) {
    if (!_release_gate.Enter()) return false;
    // One read: the reset request's thread may meet the buffers going.
    const auto message = __atomic_load_n(&_host_callbacks.asioMessage, __ATOMIC_ACQUIRE);
    if (message) {
        HostCall call(this, kAsioMessageCall, kind, true);
        *answer = message(selector, value, nullptr, nullptr);
    }
    _release_gate.Leave();
    return message != nullptr;
}

long AsioTwHda::QueryHostSelector(long selector, HostCall::Kind kind, bool* sent) {
    long supported = 0, answer = 0;
    const bool asked = SendAsioMessage(kind, kAsioSelectorSupported, selector, &supported);
    if (sent) *sent = asked;
    if (!asked || supported == 0) return 0;
    return SendAsioMessage(kind, selector, 0, &answer) ? answer : 0;
}

bool AsioTwHda::InsideSwitch() const {
    // The thread id covers whatever the callback thread does; the second test covers a switch made
    // on another thread. Comparing pointers is enough, as HostCall keeps the name's address.
    return GetCurrentThreadId() == _callback_thread_id || HostCall::Innermost(this) == kBufferSwitchCall;
}
