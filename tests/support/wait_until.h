// Waiting for something another thread or process does: polls `done` every millisecond or so,
// true as soon as it holds, false once `timeout_ms` have passed without it.
#pragma once

#include <windows.h>

template <typename Condition>
bool WaitUntil(Condition done, DWORD timeout_ms) {
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > timeout_ms) return false;
        Sleep(1);
    }
    return true;
}
