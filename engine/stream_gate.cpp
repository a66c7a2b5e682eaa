/*
 * Holds the gate's whole state in one word of flag bits, which the control and callback threads
 * change by compare-and-exchange while the gate exists. A thread about to sleep first publishes
 * its waiter bit; whoever changes the state takes that bit out in the same exchange and signals
 * the matching event. After waking, a waiter reads the word again instead of trusting the event.
 */
#include "engine/stream_gate.h"

namespace {
void WaitAlertable(HANDLE event) {
    while (WaitForSingleObjectEx(event, INFINITE, TRUE) == WAIT_IO_COMPLETION) {
    }
}
}  // namespace

bool StreamGate::Create() {
    _word = 0;
    _pass_thread = 0;
    _opened = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    _settled = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (_opened && _settled) return true;
    Destroy();
    return false;
}

void StreamGate::Destroy() {
    if (_opened) CloseHandle(_opened);
    if (_settled) CloseHandle(_settled);
    _opened = nullptr;
    _settled = nullptr;
    _word = 0;
}

bool StreamGate::Replace(LONG expected, LONG desired) {
    return InterlockedCompareExchange(&_word, desired, expected) == expected;
}

LONG StreamGate::Update(LONG set, LONG clear) {
    for (;;) {
        const LONG word = _word;
        if (Replace(word, (word | set) & ~clear)) return word;
    }
}

void StreamGate::Open() {
    if (Update(kOpen, kPassWaiter) & kPassWaiter) SetEvent(_opened);
}

void StreamGate::Close() { Update(0, kOpen); }

void StreamGate::Shutdown() {
    if (Update(kShutdown, kPassWaiter) & kPassWaiter) SetEvent(_opened);
}

void StreamGate::WaitUntilSettled() {
    for (;;) {
        const LONG word = _word;
        if ((word & kOpen) || !(word & kInPass) || _pass_thread == GetCurrentThreadId()) return;
        // The exchange succeeds only on the word just tested, so a pass that ends in between
        // forces a new test instead of a sleep nobody would end.
        if (!(word & kSettleWaiter) && !Replace(word, word | kSettleWaiter)) continue;
        WaitAlertable(_settled);
    }
}

bool StreamGate::EnterPass() {
    _pass_thread = GetCurrentThreadId();
    for (;;) {
        const LONG word = _word;
        if (word & kShutdown) return false;
        if (word & kOpen) {
            // Fails if the gate was closed since the read, so no pass begins on a closed gate.
            if (Replace(word, word | kInPass)) return true;
            continue;
        }
        if (!(word & kPassWaiter) && !Replace(word, word | kPassWaiter)) continue;
        WaitAlertable(_opened);
    }
}

void StreamGate::LeavePass() {
    if (Update(0, kInPass | kSettleWaiter) & kSettleWaiter) SetEvent(_settled);
}
