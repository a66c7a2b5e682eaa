// The benchmarks' side of an ASIO host: the driver object linked into the program and
// created as its class factory does, a host that fills its outputs and records when each of
// its callbacks began and returned, and the buffer set-up shared by the measurements.
#pragma once

#include <windows.h>
#include <atomic>
#include <vector>

#include "engine/asio_twhda.h"
#include "host/host_callbacks.h"
#include "host/switch_timing.h"

class BenchHost : public SwitchHandler {
public:
    // Buffers on input and output channels 0 .. count - 1 of each direction, with room to
    // record `switches` callbacks of the driver's thread (later ones are counted, not recorded;
    // a host that does not stream needs none); false with the driver's message printed when
    // createBuffers refused.
    bool Prepare(IASIO* driver, long inputs, long outputs, long buffer_size, size_t half_bytes, size_t switches = 0);
    void Dispose(IASIO* driver);

    void OnSwitch(ASIOTime* time, long index) override;

    // Waits until the driver's thread has switched `count` times; false after `timeout_ms`.
    bool WaitForSwitches(LONG count, DWORD timeout_ms) const;

    // Every callback, the priming calls of start first; times in ms from Prepare.
    std::vector<SwitchRecord> records;
    std::atomic<LONG> driver_switches{0};

private:
    double Now() const;

    std::vector<ASIOBufferInfo> _buffers;
    long _inputs = 0;
    size_t _half_bytes = 0;
    DWORD _control_thread = 0;
    LARGE_INTEGER _frequency = {};
    LARGE_INTEGER _origin = {};
};

// The durations of the driver thread's callbacks, in nanoseconds, oldest first.
std::vector<double> CallbackNanoseconds(const std::vector<SwitchRecord>& records);

// A driver object created through CreateAsioTwHda and initialized against the simulated
// codec; null (with a message printed) when that fails. Release it through IASIO.
AsioTwHda* OpenBenchDriver();
