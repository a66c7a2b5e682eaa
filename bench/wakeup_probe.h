// What the machine alone does to a thread that must wake once a period: a thread at the driver's
// callback priority sleeps to a fixed schedule of one wake-up per period, exactly as the
// simulated codec sleeps until each half's end, and records how late each wake-up came. Run
// beside a size's trials, it tells the rate at which the machine itself would have lost a
// deadline from the rate at which the driver did.
#pragma once

#include <windows.h>
#include <atomic>
#include <cstdint>
#include <vector>

#include "host/percentiles.h"

struct WakeupFigures {
    double seconds = 0;  // how long the probe ran
    // Wake-ups more than a period late that follow one that was not: each is a deadline that a
    // thread with no work at all would have missed.
    long stalls = 0;
    Spread lateness_ms;
};

class WakeupProbe {
public:
    ~WakeupProbe();

    // Starts the thread, with room for `seconds` of wake-ups (it stops sleeping then); false
    // when it could not be started.
    bool Start(double period_ms, double seconds);
    // Ends the thread and returns what it recorded.
    WakeupFigures Stop();

private:
    static unsigned __stdcall Thread(void* self);

    HANDLE _thread = nullptr;
    std::atomic<bool> _stop{false};
    uint64_t _period_ticks = 0;
    uint64_t _begin_ticks = 0;
    uint64_t _end_ticks = 0;
    double _tick_ms = 0;
    std::vector<double> _lateness_ms;  // allocated before the thread starts; it appends within capacity
};
