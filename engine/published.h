// A record that one thread at a time publishes whole and any thread reads whole without waiting.
// Two slots: the writer fills the one readers are not sent to, then sends them there. A reader
// that meets a slot being rewritten (it was sent there two publications ago) reads again; it
// never waits for the writer.
#pragma once

#include <cstdint>

template <typename Record>
class Published {
public:
    // Writers are serialised by the caller.
    void Publish(const Record& record) {
        const uint32_t next = 1 - __atomic_load_n(&_current, __ATOMIC_RELAXED);
        Slot& slot = _slots[next];
        __atomic_store_n(&slot.version, slot.version + 1, __ATOMIC_RELAXED);  // odd: being written
        __atomic_thread_fence(__ATOMIC_RELEASE);
        slot.record = record;
        __atomic_store_n(&slot.version, slot.version + 1, __ATOMIC_RELEASE);
        __atomic_store_n(&_current, next, __ATOMIC_RELEASE);
    }

    Record Read() const {
        for (;;) {
            const Slot& slot = _slots[__atomic_load_n(&_current, __ATOMIC_ACQUIRE)];
            const uint32_t version = __atomic_load_n(&slot.version, __ATOMIC_ACQUIRE);
            if (version & 1) continue;
            const Record record = slot.record;
            __atomic_thread_fence(__ATOMIC_ACQUIRE);
            if (__atomic_load_n(&slot.version, __ATOMIC_RELAXED) == version) return record;
        }
    }

private:
    struct Slot {
        uint32_t version = 0;
        Record record{};
    };
    Slot _slots[2];
    uint32_t _current = 0;
};
