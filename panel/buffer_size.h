// The preferred buffer size that the driver derives from a latency setting at a PCM rate:
// the latency in frames, held between the driver's smallest size (2 ms and one frame) and its
// largest (150 ms less one frame), as AsioTwHda::ComputeBufferSizes does.
#pragma once

#include <cstdint>

inline long PreferredBufferSize(uint32_t latency_us, uint32_t rate) {
    const int64_t smallest = uint64_t{rate} * 2000 / 1000000 + 1;
    int64_t largest = static_cast<int64_t>(uint64_t{rate} * 150000 / 1000000) - 1;
    if (largest < smallest) largest = smallest;
    int64_t preferred = static_cast<int64_t>(uint64_t{latency_us} * rate / 1000000);
    if (preferred < smallest) preferred = smallest;
    if (preferred > largest) preferred = largest;
    return static_cast<long>(preferred);
}
