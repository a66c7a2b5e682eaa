// The driver's heap, as the simulated kernel driver sees it: the blocks the driver has allocated
// through the seam and not yet freed.
#pragma once

#include <cstddef>

namespace sim {

// True when [start, start + size) lies within one live block of the driver's heap.
bool IsLiveHeapRange(const void* start, size_t size);

}  // namespace sim
