// The driver's hidden power windows in this process.
#pragma once

#include <windows.h>
#include <atomic>
#include <thread>
#include <vector>

#include "asio/asio.h"

// The power windows of this process: other test programs on the same Wine desktop have theirs.
std::vector<HWND> OwnPowerWindows();
// The hidden window of `driver`, once its thread has created it and stored the driver's
// address in it; null after a generous wait.
HWND WaitForWindow(IASIO* driver);

// Power broadcasts in random order, sent to whatever power window of this process exists, until
// Finish, which then wakes the windows that are left.
class RandomBroadcasts {
public:
    RandomBroadcasts();
    ~RandomBroadcasts() { Finish(); }
    RandomBroadcasts(const RandomBroadcasts&) = delete;
    RandomBroadcasts& operator=(const RandomBroadcasts&) = delete;
    void Finish();

private:
    std::atomic<bool> _done{false};
    std::thread _thread;
};
