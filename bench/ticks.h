// The performance counter's reading, for timing within one process.
#pragma once

#include <windows.h>
#include <cstdint>

inline int64_t Ticks() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}
