#include "host/interrupt.h"

namespace {

HANDLE g_interrupted = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    SetEvent(g_interrupted);
    return TRUE;
}

}  // namespace

void WatchForInterrupt() {
    g_interrupted = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // A process started in a new process group begins with Ctrl+C ignored; a host asks for it.
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool Interrupted() { return WaitForInterrupt(0); }

bool WaitForInterrupt(DWORD ms) {
    if (!g_interrupted) {
        Sleep(ms);
        return false;
    }
    return WaitForSingleObject(g_interrupted, ms) == WAIT_OBJECT_0;
}
