#include "tests/support/power_windows.h"

#include <random>

#include "tests/support/wait_until.h"

namespace {
constexpr char kWindowClass[] = "tw_asio_power_window_class";
constexpr char kWindowName[] = "tw_asio_power_window";
constexpr DWORD kWindowWaitMs = 5000;
}  // namespace

std::vector<HWND> OwnPowerWindows() {
    std::vector<HWND> windows;
    // Each search continues after the window found last; null starts it at the first one.
    for (HWND window = nullptr; (window = FindWindowExA(nullptr, window, kWindowClass, kWindowName)) != nullptr;) {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process == GetCurrentProcessId()) windows.push_back(window);
    }
    return windows;
}

HWND WaitForWindow(IASIO* driver) {
    HWND found = nullptr;
    WaitUntil(
        [&] {
            // The address is read from offset 0 of the window's extra bytes, which hold 0 until
            // something is stored, so a window found too early doesn't match and the search is
            // repeated.
            for (HWND window : OwnPowerWindows())
                if (GetWindowLongA(window, 0) == reinterpret_cast<LONG>(driver)) found = window;
            return found != nullptr;
        },
        kWindowWaitMs);
    return found;
}

RandomBroadcasts::RandomBroadcasts()
    : _thread([this] {
          const WPARAM events[] = {PBT_APMSUSPEND,       PBT_APMSTANDBY,         PBT_APMRESUMESUSPEND,
                                   PBT_APMRESUMESTANDBY, PBT_APMRESUMEAUTOMATIC, PBT_APMQUERYSUSPEND};
          std::mt19937 random(5);
          while (!_done) {
              for (HWND target : OwnPowerWindows())
                  SendMessageA(target, WM_POWERBROADCAST, events[random() % 6], 0);
              Sleep(random() % 8);
          }
          for (HWND target : OwnPowerWindows()) {
              SendMessageA(target, WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0);
              SendMessageA(target, WM_POWERBROADCAST, PBT_APMRESUMESTANDBY, 0);
          }
      }) {}

void RandomBroadcasts::Finish() {
    _done = true;
    if (_thread.joinable()) _thread.join();
}
