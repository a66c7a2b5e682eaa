/*
 * Routes the driver's callbacks to the one handler kept in g_handler. HostCallbacks must run
 * before the driver gets the vector, and the handler must live as long as the driver may call
 * back. A later call redirects vectors already handed out too, since they are the same object.
 */
#include "host/host_callbacks.h"

namespace {

SwitchHandler* g_handler = nullptr;

// The null time tells the handler that this switch came without time information.
void BufferSwitch(long index, ASIOBool) { g_handler->OnSwitch(nullptr, index); }

ASIOTime* BufferSwitchTimeInfo(ASIOTime* time, long index, ASIOBool) {
    g_handler->OnSwitch(time, index);
    return time;
}

void SampleRateDidChange(ASIOSampleRate) {}

long AsioMessage(long selector, long value, void*, double*) {
    switch (selector) {
    // Keep this list in step with the cases below: a driver may ask here before it sends a
    // selector.
    case kAsioSelectorSupported:
        return value == kAsioSupportsTimeInfo || value == kAsioEngineVersion || value == kAsioOverload ||
               (value == kAsioResetRequest && g_handler->ResetsOnRequest());
    case kAsioSupportsTimeInfo:
        return 1;
    case kAsioResetRequest:
        if (!g_handler->ResetsOnRequest()) return 0;
        g_handler->OnResetRequest();
        return 1;
    case kAsioOverload:
        g_handler->OnOverload();
        return 0;
    case kAsioEngineVersion:
        return 2;
    default:
        return 0;
    }
}

ASIOCallbacks g_callbacks = {BufferSwitch, SampleRateDidChange, AsioMessage, BufferSwitchTimeInfo};

}  // namespace

ASIOCallbacks* HostCallbacks(SwitchHandler* handler) {
    g_handler = handler;
    return &g_callbacks;
}
