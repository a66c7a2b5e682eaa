// Ends the process when a test hangs: a deadlock fails the suite with a message instead of
// stalling the run. One lives for each test that could hang.
#pragma once

#include <windows.h>
#include <thread>

class Watchdog {
public:
    explicit Watchdog(DWORD limit_ms = 60000);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    HANDLE _done;
    std::thread _thread;
};
