// The callback vector the host hands to createBuffers. The ASIO callbacks carry no context,
// so one session at a time receives them.
#pragma once

#include "asio/asio.h"

class SwitchHandler {
public:
    virtual void OnSwitch(ASIOTime* time, long index) = 0;
    // Whether the host supports kAsioResetRequest, and the request itself, from whichever
    // thread the driver chooses: only noted there, the host acts on it outside the callbacks.
    virtual bool ResetsOnRequest() const { return false; }
    virtual void OnResetRequest() {}
    // The driver found the buffer of the switch just made late (kAsioOverload, which the host
    // takes), on the driver's thread.
    virtual void OnOverload() {}

protected:
    ~SwitchHandler() = default;
};

// Callbacks that answer kAsioSupportsTimeInfo with 1, take kAsioOverload (and kAsioResetRequest
// when `handler` resets on it), and pass every buffer switch, overload and reset request to
// `handler`.
ASIOCallbacks* HostCallbacks(SwitchHandler* handler);
