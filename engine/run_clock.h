// The kernel stream run's clock, as this process sees it: the kernel driver dates each half's
// completion in 100-ns units from its START, and the performance counter read when that START
// has returned places the run on this process's clock. The kernel driver dated the START at some
// moment of the request, so the run is placed no earlier than it truly began: a half's deadline
// found from it is never before the true one, and a buffer judged late was late.
#pragma once

#include <windows.h>
#include <cstdint>

inline uint64_t PerformanceTicks() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<uint64_t>(now.QuadPart);
}

class RunClock {
public:
    RunClock() {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        _ticks_per_second = static_cast<double>(frequency.QuadPart);
        _ticks_per_100ns = _ticks_per_second / 1e7;
        _ticks_are_100ns = frequency.QuadPart == 10000000;
    }

    // A kernel START that had returned when the counter read `after`, and whose reply dated it
    // `kernel_time`; the run's halves last `frames` units at `unit_rate`.
    void Start(uint64_t after, uint64_t kernel_time, uint32_t frames, uint32_t unit_rate) {
        _start_ticks = after;
        _start_time = kernel_time;
        _period_ticks = static_cast<int64_t>(_ticks_per_second * frames / unit_rate);
    }

    // The counter reading at which the kernel driver completed the half it dated `kernel_time`.
    uint64_t CompletedAt(uint64_t kernel_time) const {
        const int64_t since_start = static_cast<int64_t>(kernel_time - _start_time);
        // The counter of most machines (and Wine's) ticks in 100-ns units: no conversion per pass.
        if (_ticks_are_100ns) return _start_ticks + since_start;
        return _start_ticks + static_cast<int64_t>(static_cast<double>(since_start) * _ticks_per_100ns);
    }
    uint64_t StartedAt() const { return _start_ticks; }
    int64_t PeriodTicks() const { return _period_ticks; }
    double Milliseconds(int64_t ticks) const { return static_cast<double>(ticks) * 1000 / _ticks_per_second; }

private:
    double _ticks_per_second;
    double _ticks_per_100ns;
    bool _ticks_are_100ns;
    uint64_t _start_ticks = 0;
    uint64_t _start_time = 0;
    int64_t _period_ticks = 0;
};
