/*
 * Holds back one callback thread while control calls change the stream, using flags in one atomic
 * word and two events for the waits. Changes to the flags go through compare-exchange, and the
 * word as it stood before tells a caller whether it must signal the other side. Create comes
 * first, and a successful EnterPass is paired with LeavePass.
 */
#include "engine/stream_gate.h"

namespace {
// An APC delivered to the thread ends the wait without the event being signalled, so the wait is
// taken up again.
void WaitAlertable(HANDLE event) {
    while (WaitForSingleObjectEx(event, INFINITE, TRUE) == WAIT_IO_COMPLETION) {
    }
}
}  // namespace

bool StreamGate::Create() {
    _word.store(0, std::memory_order_release);
    _pass_thread.store(0, std::memory_order_release);
    _opened = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    _settled = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    if (_opened && _settled) return true;
    Destroy();
    return false;
}

void StreamGate::Destroy() {
    if (_opened) CloseHandle(_opened);
    if (_settled) CloseHandle(_settled);
    _opened = nullptr;
    _settled = nullptr;
    _word.store(0, std::memory_order_release);
}

bool StreamGate::Replace(LONG expected, LONG desired) {
    return _word.compare_exchange_strong(expected, desired, std::memory_order_seq_cst);
}

LONG StreamGate::Update(LONG set, LONG clear) {
    for (;;) {
        const LONG word = _word.load(std::memory_order_acquire);
        if (Replace(word, (word | set) & ~clear)) return word;
    }
}

void StreamGate::Open() {
    // The waiter flag is cleared in the same exchange that opens the gate, so one announced wait
    // gets one signal and the auto-reset event is not left set without a waiter.
    if (Update(kOpen, kPassWaiter) & kPassWaiter) SetEvent(_opened);
    SetEvent(_settled);
}

// The event is reset before the gate closes, so a pass that ends meanwhile sets it again after;
// with no pass in progress the closer sets it back itself.
void StreamGate::Close() {
    ResetEvent(_settled);
    if (!(Update(0, kOpen) & kInPass)) SetEvent(_settled);
}

bool StreamGate::Settled() const {
    const LONG word = _word.load(std::memory_order_acquire);
    return (word & kOpen) || !(word & kInPass) || _pass_thread.load(std::memory_order_acquire) == GetCurrentThreadId();
}

void StreamGate::WaitUntilSettled() {
    while (!Settled()) WaitAlertable(_settled);
}

void StreamGate::Shutdown() {
    if (Update(kShutdown, kPassWaiter) & kPassWaiter) SetEvent(_opened);
}

bool StreamGate::EnterPass() {
    _pass_thread.store(GetCurrentThreadId(), std::memory_order_release);
    for (;;) {
        const LONG word = _word.load(std::memory_order_acquire);
        if (word & kShutdown) return false;
        if (word & kOpen) {
            if (Replace(word, word | kInPass)) return true;
            continue;
        }
        // The waiter announces itself before it sleeps. If Open slips in first, this exchange
        // fails and the loop sees the open gate; if it comes later, it finds the flag and signals,
        // so no wake-up is lost.
        if (!(word & kPassWaiter) && !Replace(word, word | kPassWaiter)) continue;
        WaitAlertable(_opened);
    }
}

void StreamGate::LeavePass() {
    // Closing during a pass takes the word from 3 to 2 and leaves the event reset; ending the pass
    // takes it to 0 and signals here.
    if (!(Update(0, kInPass) & kOpen)) SetEvent(_settled);
}
