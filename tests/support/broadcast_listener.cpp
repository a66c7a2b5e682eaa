/*
 * Counts the arrivals of one registered message in a window served by its own thread. The
 * constructor starts Run and waits for the ready event, by which time _window is set or its
 * creation has failed. From then on WindowProc counts on the listener's thread, while Received
 * reads the atomic count from the caller's. The destructor closes the window, which ends the
 * message loop and with it the thread.
 */
#include "tests/support/broadcast_listener.h"

namespace {
constexpr char kClassName[] = "AsioTwHdTestBroadcastListener";
}

BroadcastListener::BroadcastListener(const char* message_name) : _message(RegisterWindowMessageA(message_name)) {
    _ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    _thread = CreateThread(nullptr, 0, Run, this, 0, nullptr);
    if (_thread) WaitForSingleObject(_ready, 10000);
}

BroadcastListener::~BroadcastListener() {
    // Posted, because DestroyWindow works only on the thread that created the window.
    // DefWindowProc answers WM_CLOSE by destroying the window, WM_DESTROY then posts WM_QUIT,
    // GetMessage returns 0 and Run returns.
    if (_window) PostMessageA(_window, WM_CLOSE, 0, 0);
    if (_thread) {
        WaitForSingleObject(_thread, 10000);
        CloseHandle(_thread);
    }
    CloseHandle(_ready);
}

long BroadcastListener::Received() {
    // Sent messages are handled in the order they arrive: once this one is answered, every
    // earlier one has been counted.
    DWORD_PTR answer;
    if (!_window || !SendMessageTimeoutA(_window, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &answer)) return -1;
    return _count;
}

DWORD WINAPI BroadcastListener::Run(void* self) {
    auto* listener = static_cast<BroadcastListener*>(self);
    WNDCLASSA window_class = {};
    window_class.lpfnWndProc = WindowProc;
    window_class.hInstance = GetModuleHandleA(nullptr);
    window_class.lpszClassName = kClassName;
    RegisterClassA(&window_class);  // fails harmlessly when an earlier listener registered it
    // Top-level and never shown: broadcasts reach hidden windows too.
    listener->_window = CreateWindowExA(0, kClassName, "", WS_OVERLAPPEDWINDOW, 0, 0, 0, 0, nullptr, nullptr,
                                        window_class.hInstance, listener);
    // Set even when the window could not be created, so that the constructor does not sit out its
    // 10 seconds; Received then returns -1.
    SetEvent(listener->_ready);
    if (!listener->_window) return 1;
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
    return 0;
}

LRESULT CALLBACK BroadcastListener::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE)
        SetWindowLongPtrA(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTA*>(lparam)->lpCreateParams));
    // Null for messages that arrive before WM_NCCREATE has stored the pointer, hence the test
    // below.
    auto* listener = reinterpret_cast<BroadcastListener*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    // RegisterWindowMessage returns 0 on failure, and 0 is also WM_NULL, which Received sends:
    // without the last test those would be counted.
    if (listener && message == listener->_message && message != 0) ++listener->_count;
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcA(window, message, wparam, lparam);
}
