// The buffer sizes the driver offers at a rate: the first multiple of the granule above 2 ms of
// samples up to 150 ms less one granule, and the preferred size, the latency setting in samples,
// held between them. No size is offered whose double buffer would not fit the kernel driver's
// 16-bit length (in units of one granule): that caps PCM at 32767 samples, at 384000 Hz. The
// granule is 16 samples in DSD and 1 in PCM. Shared with the control panel, which shows the size
// a latency gives.
#pragma once

#include <cstdint>

struct BufferSizes {
    long minimum;
    long maximum;
    long preferred;
    long granularity;
};

// Units per channel in one half of the largest double buffer the kernel driver's length field holds.
constexpr int64_t kMaxUnitsPerHalf = 0xFFFF / 2;

inline BufferSizes ComputeSizes(uint32_t rate, uint32_t granule, uint32_t latency_us) {
    const int64_t g = granule;
    const uint64_t per_granule = uint64_t{granule} * 1000000;
    // Products and quotients in 64 bits: a huge latency in DSD would overflow 32.
    const int64_t minimum = g * static_cast<int64_t>(uint64_t{rate} * 2000 / per_granule + 1);
    int64_t maximum = g * (static_cast<int64_t>(uint64_t{rate} * 150000 / per_granule) - 1);
    if (maximum > g * kMaxUnitsPerHalf) maximum = g * kMaxUnitsPerHalf;
    if (maximum < minimum) maximum = minimum;
    int64_t preferred = g * static_cast<int64_t>(uint64_t{latency_us} * rate / per_granule);
    if (preferred < minimum) preferred = minimum;
    if (preferred > maximum) preferred = maximum;
    return {static_cast<long>(minimum), static_cast<long>(maximum), static_cast<long>(preferred),
            minimum == maximum ? 0 : static_cast<long>(g)};
}
