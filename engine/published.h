// A record that one thread at a time publishes whole and any thread reads whole without waiting.
// Two slots: the writer fills the one readers are not sent to, then sends them there. A reader
// that meets a slot being rewritten (it was sent there two publications ago) reads again; it
// never waits for the writer.
#pragma once

#include <atomic>
#include <cstdint>

template <typename Record>
class Published {
public:
    // Writers are serialised by the caller, so a writer reads the words it alone writes relaxed.
    void Publish(const Record& record) {
        const uint32_t next = 1 - _current.load(std::memory_order_relaxed);
        Slot& slot = _slots[next];
        // Odd: being written.
        slot.version.store(slot.version.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        slot.record = record;
        slot.version.store(slot.version.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        _current.store(next, std::memory_order_release);
    }

    Record Read() const {
        for (;;) {
            const Slot& slot = _slots[_current.load(std::memory_order_acquire)];
            const uint32_t version = slot.version.load(std::memory_order_acquire);
            if (version & 1) continue;
            const Record record = slot.record;
            std::atomic_thread_fence(std::memory_order_acquire);
            if (slot.version.load(std::memory_order_relaxed) == version) return record;
        }
    }

private:
    struct Slot {
        std::atomic<uint32_t> version{0};
        Record record{};
    };
    Slot _slots[2];
    std::atomic<uint32_t> _current{0};
};
