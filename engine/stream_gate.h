// The gate between the driver's control side and the callback thread.
//
// The gate is open or closed, nothing else: opening an open gate and closing a closed one change
// nothing. Only the callback thread passes it: EnterPass waits while the gate is closed and marks
// a pass in progress (the kernel wait and the buffer switch); LeavePass ends the pass. Open and
// Close are called under the state lock, so they never race each other; they never wait.
//
// The gate is settled when it is open, or closed with no pass in progress: then no switch is in
// the host and none can begin until the gate opens again. WaitUntilSettled waits for that, and
// wakes every thread that waits; from inside the pass itself it returns at once, so that a host
// that stops from its own switch is never made to wait for that switch.
//
// An uncontended pass costs two locked compare-exchanges and no kernel call; the events are used
// only when the other side holds the gate.
#pragma once

#include <windows.h>
#include <atomic>

class StreamGate {
public:
    StreamGate() = default;
    StreamGate(const StreamGate&) = delete;
    StreamGate& operator=(const StreamGate&) = delete;

    // Makes a closed gate; false when its events cannot be created.
    bool Create();
    // Frees it; the callback thread must have left.
    void Destroy();
    bool Exists() const { return _opened != nullptr; }

    void Open();
    void Close();
    // True when open, or when no pass is in progress but this thread's own.
    bool Settled() const;
    void WaitUntilSettled();
    // From now on EnterPass returns false, also to a callback thread waiting in it.
    void Shutdown();

    // The callback thread's side. EnterPass waits while closed; false once shut down.
    bool EnterPass();
    void LeavePass();

private:
    enum : LONG {
        kOpen = 1 << 0,
        kInPass = 1 << 1,
        kPassWaiter = 1 << 2,  // the callback thread waits for kOpen on _opened
        kShutdown = 1 << 3,
    };
    // Sets `set` and clears `clear` in one step; returns the word before.
    LONG Update(LONG set, LONG clear);
    bool Replace(LONG expected, LONG desired);

    std::atomic<LONG> _word{0};
    std::atomic<DWORD> _pass_thread{0};
    HANDLE _opened = nullptr;   // auto-reset: one waiter, the callback thread
    HANDLE _settled = nullptr;  // manual-reset: signalled whenever the gate is settled
};
