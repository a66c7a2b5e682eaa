// The callback vector the host hands to createBuffers. The ASIO callbacks carry no context,
// so one session at a time receives them.
#pragma once

#include "asio/asio.h"

class SwitchHandler {
public:
    virtual void OnSwitch(ASIOTime* time, long index) = 0;

protected:
    ~SwitchHandler() = default;
};

// Callbacks that answer kAsioSupportsTimeInfo with 1 and pass every buffer switch to `handler`.
ASIOCallbacks* HostCallbacks(SwitchHandler* handler);
