// The kernel driver's stream: creation, start, paced buffer waits, stop and destruction.
#pragma once

#include "sim/kernel_handle.h"
#include "sim/twhdsim.h"

namespace sim {

void ResetStreamEngine();
void ReadStreamCounters(TwSimCounters* counters);

// Serves one of the five stream requests on `handle`, whose request lock the caller holds.
// Returns ERROR_SUCCESS or the Win32 error with which the request fails.
DWORD ServeStreamRequest(KernelHandle* handle, DWORD code, void* input, DWORD input_size, void* output,
                         DWORD output_size, DWORD* returned);

// The driver frees a block of its heap: a stream that still exists over it counts a bad buffer,
// as the kernel driver may write it until the stream is destroyed.
void NoteFreedBlock(const void* block, size_t size);

// The handle is being closed: its stream, if any, stops and goes away.
void RetireHandleStream(KernelHandle* handle);

}  // namespace sim
