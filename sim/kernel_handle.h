// A handle opened on the simulated kernel driver's device.
#pragma once

#include <windows.h>

namespace sim {

struct KernelHandle {
    HANDLE real;                      // a real kernel object, so that closing it is real too
    CRITICAL_SECTION request_lock;    // one request at a time, as on a synchronous handle
    volatile LONG queued;             // requests waiting for request_lock
};

}  // namespace sim
