// The driver's allocations, taken from the runtime's heap unless a test makes one of them fail
// (TwSimInjectFailure("malloc", n, ...); calloc counts as an allocation of the same kind).
// Every live block is recorded, so that the kernel driver can refuse a stream buffer that was
// freed or is too short instead of writing into the heap.
//
// A freed block is filled with a pattern and held back from the heap for a while, as a debugging
// heap does: a read of a freed object then finds pointers into nowhere (0xFEFEFEFE) rather than
// its stale values, and fails where it happens; a write into it is found when the block goes
// back to the heap, and ends the process with a message.
#include "sim/allocator.h"

#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>

#include "sim/sim_state.h"
#include "sim/stream_engine.h"
#include "sim/twhdsim.h"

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

constexpr unsigned char kFreedFill = 0xFE;
// Freed blocks held back, oldest first, up to these bounds.
constexpr size_t kHeldBlocks = 256;
constexpr size_t kHeldBytes = 64u << 20;

struct HeldBlock {
    unsigned char* block;
    size_t size;
};

// Use only under a Guard.
std::deque<HeldBlock>& Held() {
    static std::deque<HeldBlock> held;
    return held;
}
size_t held_bytes = 0;

void EndOnWriteAfterFree(const HeldBlock& held) {
    for (size_t at = 0; at < held.size; ++at) {
        if (held.block[at] == kFreedFill) continue;
        char message[160];
        snprintf(message, sizeof message, "twhdsim: the driver wrote into a freed block of %u bytes at offset %u\n",
                 static_cast<unsigned>(held.size), static_cast<unsigned>(at));
        OutputDebugStringA(message);
        fputs(message, stderr);
        fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 3);
    }
}

// Fills a block the driver freed and holds it back; the oldest held ones go to the heap.
void HoldBack(void* block, size_t size) {
    memset(block, kFreedFill, size);
    Held().push_back({static_cast<unsigned char*>(block), size});
    held_bytes += size;
    while (Held().size() > kHeldBlocks || held_bytes > kHeldBytes) {
        const HeldBlock oldest = Held().front();
        Held().pop_front();
        held_bytes -= oldest.size;
        EndOnWriteAfterFree(oldest);
        free(oldest.block);
    }
}

// False for a block that is not the driver's: it goes to the heap at once.
bool Forget(void* block) {
    sim::Guard guard;
    auto found = LiveBlocks().find(reinterpret_cast<uintptr_t>(block));
    if (found == LiveBlocks().end()) return false;
    const size_t size = found->second;
    sim::NoteFreedBlock(block, size);
    LiveBlocks().erase(found);
    HoldBack(block, size);
    return true;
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

int TWHDSIM_CALL TwSimDriverBlocks(size_t size) {
    sim::Guard guard;
    int count = 0;
    for (const auto& block : LiveBlocks()) count += block.second == size;
    return count;
}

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
    if (!block || !Forget(block)) free(block);
}
