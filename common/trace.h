// Debugger trace lines, gated by the process-wide TraceFlags word.
#pragma once

#include <atomic>
#include <cstdint>

extern std::atomic<uint32_t> TraceFlags;

// Writes "ASIOTWHDA:<message>\n" to the debugger output. A message longer than 255
// characters is dropped. Returns 1 when a line was written.
int DebugTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Replaces TraceFlags and returns the previous word.
uint32_t SetTraceFlags(uint32_t flags);

// The bits of TraceFlags that gate the two trace sites.
enum : uint32_t {
    kTraceWindowFailure = 0x10,  // the power window could not be made
    kTraceConstructor = 0x4000,  // a driver object was made
};
