// The driver's allocations, taken from the runtime's heap unless a test makes one of them fail
// (TwSimInjectFailure("malloc", n, ...); calloc counts as an allocation of the same kind).
// Memory from here is freed by the runtime's free.
#include <cerrno>
#include <cstdlib>

#include "sim/sim_state.h"

extern "C" void* __cdecl Sim_malloc(size_t size) {
    DWORD error;
    if (sim::ShouldFail("malloc", &error)) {
        errno = ENOMEM;
        return nullptr;
    }
    return malloc(size);
}

extern "C" void* __cdecl Sim_calloc(size_t count, size_t size) {
    DWORD error;
    if (sim::ShouldFail("malloc", &error)) {
        errno = ENOMEM;
        return nullptr;
    }
    return calloc(count, size);
}
