/*
 * Searches the top-level windows by class and name, keeps those of this process, and tells one
 * driver's window from another's by the address stored in it.
 */
#include "tests/support/power_windows.h"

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
