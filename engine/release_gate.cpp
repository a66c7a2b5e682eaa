/*
 * Keeps the closed flag and the count of calls under one lock, so a call either enters before
 * Close and is counted, or is refused.
 */
#include "engine/release_gate.h"

ReleaseGate::~ReleaseGate() {
    if (_closed_event) CloseHandle(_closed_event);
}

bool ReleaseGate::Create() {
    _closed_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    return _closed_event != nullptr;
}

bool ReleaseGate::Enter() {
    AcquireSRWLockExclusive(&_lock);
    const bool open = !_closed.load(std::memory_order_relaxed);
    if (open) ++_under_way;
    ReleaseSRWLockExclusive(&_lock);
    return open;
}

void ReleaseGate::Leave() {
    AcquireSRWLockExclusive(&_lock);
    --_under_way;
    const bool closed = _closed.load(std::memory_order_relaxed);
    ReleaseSRWLockExclusive(&_lock);
    if (closed) WakeAllConditionVariable(&_left);
}

void ReleaseGate::Close(LONG own) {
    AcquireSRWLockExclusive(&_lock);
    _closed.store(true, std::memory_order_release);
    // Signalled before the wait, so threads waiting on it can wake and leave. With `own` 1 and
    // three calls under way, two must leave.
    if (_closed_event) SetEvent(_closed_event);
    while (_under_way > own) SleepConditionVariableSRW(&_left, &_lock, INFINITE, 0);
    ReleaseSRWLockExclusive(&_lock);
}
