// The buffer sizes the panel offers at a rate, and the latency setting that gives each back
// through the driver's own rule (ComputeSizes): users choose samples, the driver reads
// microseconds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RateChoice {
    uint32_t rate;
    uint32_t granule;  // 16 in DSD, 1 in PCM
    std::string label;
};

// The driver's PCM rates and its DSD rate, in the order the panel lists them.
const std::vector<RateChoice>& RateChoices();
// Those of them that a codec reports: the PCM rates of its rate mask, and DSD when it is
// capable; empty when it reports none.
std::vector<RateChoice> CodecRates(uint32_t rate_mask, bool dsd_capable);

// The minimum, the powers of two above it up to the maximum, and the size `latency_us` gives,
// in ascending order without repeats.
std::vector<long> OfferedSizes(const RateChoice& rate, uint32_t latency_us);

// The smallest latency that the rule turns into `size`, a size the rule can give at this rate.
uint32_t LatencyForSize(const RateChoice& rate, long size);

enum class Adjustment { kNone, kRaisedToMinimum, kLoweredToMaximum, kRoundedToGranule };

struct SizeOutcome {
    long size;
    Adjustment adjustment;
};

// What the rule makes of a requested number of samples.
SizeOutcome SizeForRequest(const RateChoice& rate, uint32_t samples);
// What the rule makes of a latency setting.
SizeOutcome SizeForLatency(const RateChoice& rate, uint32_t latency_us);

// "raised to the minimum, 89 samples"; empty when nothing was adjusted.
std::string AdjustmentText(const RateChoice& rate, const SizeOutcome& outcome);
// The size as time at the rate: "5.80 ms".
std::string LatencyText(const RateChoice& rate, long size);
