#include "diagnostics/log_queue.h"

#include <cstdlib>
#include <new>

bool LogQueue::Allocate() {
    void* memory = malloc(sizeof(Slot) * kSlots);
    if (!memory) return false;
    _slots = static_cast<Slot*>(memory);
    for (uint32_t i = 0; i < kSlots; ++i) {
        new (&_slots[i]) Slot;
        _slots[i].sequence.store(i, std::memory_order_relaxed);
    }
    return true;
}

void LogQueue::Free() {
    free(_slots);  // Slot is trivially destructible
    _slots = nullptr;
}
