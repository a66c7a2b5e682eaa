// The hidden window that receives the system's power broadcasts while buffers exist.
#include "engine/asio_twhda.h"

void AsioTwHda::StopPowerWindowThread() {}
LRESULT CALLBACK AsioTwHda::PowerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}
unsigned __stdcall AsioTwHda::WndprocThread(void*) { return 0; }
