// start, stop, the buffer switch and the callback thread.
#include "engine/asio_twhda.h"

ASIOError ASIO_METHOD AsioTwHda::start() { return ASE_NotPresent; }
ASIOError ASIO_METHOD AsioTwHda::stop() { return ASE_NotPresent; }
ASIOError ASIO_METHOD AsioTwHda::getSamplePosition(ASIOSamples*, ASIOTimeStamp*) { return ASE_NotPresent; }
void AsioTwHda::StopCallbackThread() {}
