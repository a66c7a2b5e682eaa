// The gate between the host's control calls and the callback thread.
//
// The gate is open or closed, nothing else: opening an open gate and closing a closed one change
// nothing, so no sequence of start, stop, power events and re-entrant calls can leave it
// "open twice". The protocol, in one place:
//   - createBuffers creates it closed; start opens it; stop closes it; a power restart that
//     fails closes it; StopCallbackThread shuts it down, which lets the callback thread leave.
//   - Only the callback thread passes it: EnterPass waits while the gate is closed and marks a
//     pass in progress (the kernel wait and the buffer switch); LeavePass ends the pass.
//   - Closing never waits. A closer that must know the pass in progress has ended (stop, and
//     every control call that follows a stop from inside the switch) calls WaitUntilSettled,
//     which returns at once when called from inside the pass itself: a host that stops from
//     its own callback is never made to wait for that callback. The power window thread closes
//     without waiting, since the pass may be blocked on the state lock that thread holds.
//   - At most one thread waits in WaitUntilSettled at a time (the control lock serialises them).
// An uncontended pass costs two interlocked operations and no kernel call; the events are
// waited on (alertable, without limit) only when the other side holds the gate.
#pragma once

#include <windows.h>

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
    // Returns once the gate is open, or closed with no pass in progress; at once inside the pass.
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
        kPassWaiter = 1 << 2,    // the callback thread waits for kOpen on _opened
        kSettleWaiter = 1 << 3,  // a closer waits for the pass to end on _settled
        kShutdown = 1 << 4,
    };
    // Sets `set` and clears `clear` in one step; returns the word before.
    LONG Update(LONG set, LONG clear);
    bool Replace(LONG expected, LONG desired);

    volatile LONG _word = 0;
    volatile DWORD _pass_thread = 0;
    HANDLE _opened = nullptr;   // auto-reset
    HANDLE _settled = nullptr;  // auto-reset
};
