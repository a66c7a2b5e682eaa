#include "common/trace.h"

#include <windows.h>
#include <cstdarg>
#include <cstdio>

std::atomic<uint32_t> TraceFlags{0x10};

namespace {
constexpr int kMaxTraceMessage = 255;
constexpr char kTracePrefix[] = "ASIOTWHDA";
}  // namespace

int DebugTrace(const char* format, ...) {
    char message[kMaxTraceMessage + 1];
    va_list args;
    va_start(args, format);
    int length = vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (length < 0 || length > kMaxTraceMessage) return 0;

    char line[sizeof kTracePrefix + 1 + kMaxTraceMessage + 2];
    snprintf(line, sizeof line, "%s:%s\n", kTracePrefix, message);
    OutputDebugStringA(line);
    return 1;
}

uint32_t SetTraceFlags(uint32_t flags) { return TraceFlags.exchange(flags, std::memory_order_acq_rel); }
