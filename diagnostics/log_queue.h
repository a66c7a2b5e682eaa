// The bounded queue between the threads that make log lines and the one that writes them: many
// producers, one consumer, lock-free (each slot carries a sequence number that says whose turn
// it is), so that a producer never waits for another thread, and a full queue refuses at once.
#pragma once

#include <atomic>
#include <cstdint>

#include "diagnostics/log_record.h"

class LogQueue {
public:
    static constexpr uint32_t kSlots = 256;  // a power of two, so that positions may wrap

    LogQueue() = default;
    ~LogQueue() { Free(); }
    LogQueue(const LogQueue&) = delete;
    LogQueue& operator=(const LogQueue&) = delete;

    // Takes the slots' memory; false when there is none to be had.
    bool Allocate();
    void Free();

    // Producers: a free record to fill, and its position for Publish; false when the queue is full.
    bool Claim(LogRecord** record, uint32_t* position) {
        uint32_t at = _enqueue.load(std::memory_order_relaxed);
        for (;;) {
            Slot& slot = _slots[at & (kSlots - 1)];
            const int32_t turn = static_cast<int32_t>(slot.sequence.load(std::memory_order_acquire) - at);
            if (turn == 0) {
                if (_enqueue.compare_exchange_weak(at, at + 1, std::memory_order_relaxed)) {
                    *record = &slot.record;
                    *position = at;
                    return true;
                }
            } else if (turn < 0) {
                return false;  // the slot still holds a record from one round ago
            } else {
                at = _enqueue.load(std::memory_order_relaxed);
            }
        }
    }
    void Publish(uint32_t position) {
        _slots[position & (kSlots - 1)].sequence.store(position + 1, std::memory_order_release);
    }

    // The consumer: the oldest published record, or null; Pop frees its slot.
    const LogRecord* Peek() const {
        const Slot& slot = _slots[_dequeue & (kSlots - 1)];
        return slot.sequence.load(std::memory_order_acquire) == _dequeue + 1 ? &slot.record : nullptr;
    }
    void Pop() {
        _slots[_dequeue & (kSlots - 1)].sequence.store(_dequeue + kSlots, std::memory_order_release);
        ++_dequeue;
    }

private:
    struct Slot {
        std::atomic<uint32_t> sequence;
        LogRecord record;
    };
    Slot* _slots = nullptr;
    std::atomic<uint32_t> _enqueue{0};
    uint32_t _dequeue = 0;  // the consumer's alone
};
