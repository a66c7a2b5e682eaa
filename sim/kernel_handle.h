// A handle opened on the simulated kernel driver's device.
#pragma once

#include <windows.h>
#include <atomic>
#include <cstdint>

namespace sim {

struct KernelHandle {
    HANDLE real;                      // a real kernel object, so that closing it is real too
    CRITICAL_SECTION request_lock;    // one request at a time, as on a synchronous handle
    std::atomic<LONG> queued;         // requests waiting for request_lock
    uint64_t completed_at;            // ticks of a completed wait not yet followed, or 0
};

}  // namespace sim
