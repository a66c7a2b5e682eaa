// The driver's allocations, taken from the runtime's heap unless a test makes one of them fail
// (TwSimInjectFailure("malloc", n, ...); calloc counts as an allocation of the same kind).
// Every live block is recorded, so that the kernel driver can refuse a stream buffer that was
// freed or is too short instead of writing into the heap.
#include "sim/allocator.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <map>

#include "sim/sim_state.h"
#include "sim/stream_engine.h"

namespace {

// Address and size of every live block; use only under a Guard.
std::map<uintptr_t, size_t>& LiveBlocks() {
    static std::map<uintptr_t, size_t> blocks;
    return blocks;
}

void* Record(void* block, size_t size) {
    if (block) {
        sim::Guard guard;
        LiveBlocks()[reinterpret_cast<uintptr_t>(block)] = size;
        ++sim::TheState().allocations;
    }
    return block;
}

void Forget(void* block) {
    sim::Guard guard;
    auto found = LiveBlocks().find(reinterpret_cast<uintptr_t>(block));
    if (found == LiveBlocks().end()) return;
    sim::NoteFreedBlock(block, found->second);
    LiveBlocks().erase(found);
}

}  // namespace

namespace sim {

bool IsLiveHeapRange(const void* start, size_t size) {
    const uintptr_t first = reinterpret_cast<uintptr_t>(start);
    Guard guard;
    const auto& blocks = LiveBlocks();
    auto after = blocks.upper_bound(first);
    if (after == blocks.begin()) return false;
    const auto block = std::prev(after);
    return first - block->first <= block->second && size <= block->second - (first - block->first);
}

}  // namespace sim

extern "C" void* __cdecl Sim_malloc(size_t size) {
    DWORD error;
    if (sim::ShouldFail("malloc", &error)) {
        errno = ENOMEM;
        return nullptr;
    }
    return Record(malloc(size), size);
}

extern "C" void* __cdecl Sim_calloc(size_t count, size_t size) {
    DWORD error;
    if (sim::ShouldFail("malloc", &error)) {
        errno = ENOMEM;
        return nullptr;
    }
    return Record(calloc(count, size), count * size);
}

extern "C" void __cdecl Sim_free(void* block) {
    if (block) Forget(block);
    free(block);
}
