// The host's questions, the sample rate and the clock source.
#include "engine/asio_twhda.h"

void ASIO_METHOD AsioTwHda::getDriverName(char*) {}
long ASIO_METHOD AsioTwHda::getDriverVersion() { return 1; }
void ASIO_METHOD AsioTwHda::getErrorMessage(char* string) {
    if (string) lstrcpyA(string, _error_message);
}
ASIOError ASIO_METHOD AsioTwHda::getChannels(long*, long*) { return ASE_NotPresent; }
ASIOError ASIO_METHOD AsioTwHda::getLatencies(long*, long*) { return ASE_NotPresent; }
ASIOError ASIO_METHOD AsioTwHda::getBufferSize(long* minSize, long* maxSize, long* preferredSize, long* granularity) {
    if (_state < Initialized) return Fail("ASIO getBufferSize() failure: not initialized", ASE_NotPresent);
    return ComputeBufferSizes(minSize, maxSize, preferredSize, granularity);
}
ASIOError ASIO_METHOD AsioTwHda::canSampleRate(ASIOSampleRate) { return ASE_NotPresent; }
ASIOError ASIO_METHOD AsioTwHda::getSampleRate(ASIOSampleRate*) { return ASE_NotPresent; }
ASIOError ASIO_METHOD AsioTwHda::setSampleRate(ASIOSampleRate) { return ASE_NotPresent; }
ASIOError ASIO_METHOD AsioTwHda::getClockSources(ASIOClockSource*, long*) { return ASE_NotPresent; }
ASIOError ASIO_METHOD AsioTwHda::setClockSource(long) { return ASE_NotPresent; }
ASIOError ASIO_METHOD AsioTwHda::getChannelInfo(ASIOChannelInfo*) { return ASE_NotPresent; }
ASIOError ASIO_METHOD AsioTwHda::outputReady() { return ASE_NotPresent; }
