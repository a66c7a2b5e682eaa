// The host's hold on the driver object, as the driver's calls into the host see it.
//
// Every call into the host but the buffer switch and the priming calls (which the stream gate and
// the state lock keep) passes this gate: it begins only while the host still holds the object.
// The host's last Release closes the gate and returns only once the calls that other threads are
// making have returned, so that nothing reaches the host after that Release. A thread's own calls,
// the ones it releases from inside, are not waited for.
//
// Enter and Leave take a slim lock for a few instructions; no per-period path passes here.
#pragma once

#include <windows.h>
#include <atomic>

class ReleaseGate {
public:
    ReleaseGate() = default;
    ~ReleaseGate();
    ReleaseGate(const ReleaseGate&) = delete;
    ReleaseGate& operator=(const ReleaseGate&) = delete;

    // Makes the event that Closed() signals; false when it cannot be had.
    bool Create();

    // A call into the host may begin: false once closed. Every true is matched by one Leave.
    bool Enter();
    void Leave();

    // No call begins from now on. Returns once no call is under way but the `own` ones of this
    // thread, which it is inside of.
    void Close(LONG own);
    bool Closed() const { return _closed.load(std::memory_order_acquire); }
    // Signalled once closed, so that a host thread's waits end with the host's hold.
    HANDLE ClosedEvent() const { return _closed_event; }

private:
    SRWLOCK _lock = SRWLOCK_INIT;
    CONDITION_VARIABLE _left = CONDITION_VARIABLE_INIT;
    LONG _under_way = 0;  // under _lock
    std::atomic<bool> _closed{false};  // written under _lock, which orders its readers under it
    HANDLE _closed_event = nullptr;
};
