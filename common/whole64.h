// 64-bit values that one thread writes and others read whole: one access each, never two halves.
// On i686 GCC makes each a single x87 (or SSE) load or store, which also works on a read-only
// mapping, unlike a locked compare-exchange.
#pragma once

#include <cstdint>

inline void StoreWhole(volatile uint64_t* target, uint64_t value) { __atomic_store_n(target, value, __ATOMIC_RELEASE); }
inline uint64_t LoadWhole(const volatile uint64_t* source) { return __atomic_load_n(source, __ATOMIC_ACQUIRE); }
