// A hidden top-level window on a thread of its own that counts the arrivals of one registered
// window message, as a running driver's window would receive a broadcast.
#pragma once

#include <windows.h>
#include <atomic>

class BroadcastListener {
public:
    explicit BroadcastListener(const char* message_name);
    ~BroadcastListener();
    BroadcastListener(const BroadcastListener&) = delete;
    BroadcastListener& operator=(const BroadcastListener&) = delete;

    HWND window() const { return _window; }
    // The count once the window has handled every message sent to it before this call; -1 when
    // the window does not answer within 10 seconds.
    long Received();

private:
    static DWORD WINAPI Run(void* self);
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    UINT _message;
    std::atomic<long> _count{0};
    HANDLE _ready = nullptr;
    HANDLE _thread = nullptr;
    HWND _window = nullptr;
};
