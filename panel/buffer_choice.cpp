/*
 * Translates between sample counts and latencies, and words the result for the user. The rate list
 * is built once and then filtered by what a codec reports, while size limits come from
 * ComputeSizes at each call, by rate and granule. SizeForRequest turns a typed number into a size
 * that LatencyForSize can turn into a setting; SizeForLatency judges a setting directly. Either
 * outcome can go to AdjustmentText.
 */
#include "panel/buffer_choice.h"

#include <algorithm>
#include <cstdio>

#include "common/buffer_sizes.h"
#include "common/kernel_protocol.h"

const std::vector<RateChoice>& RateChoices() {
    static const std::vector<RateChoice> choices = [] {
        std::vector<RateChoice> list;
        for (uint32_t rate : kPcmRates) list.push_back({rate, 1, std::to_string(rate) + " Hz"});
        list.push_back({kDsdRate, 16, std::to_string(kDsdRate) + " Hz (DSD)"});
        return list;
    }();
    return choices;
}

std::vector<RateChoice> CodecRates(uint32_t rate_mask, bool dsd_capable) {
    std::vector<RateChoice> rates;
    // The DSD entry is recognised by its rate alone and ignores the mask.
    for (const RateChoice& rate : RateChoices())
        if (rate.rate == kDsdRate ? dsd_capable : PcmRateInMask(rate.rate, rate_mask)) rates.push_back(rate);
    return rates;
}

std::vector<long> OfferedSizes(const RateChoice& rate, uint32_t latency_us) {
    const BufferSizes sizes = ComputeSizes(rate.rate, rate.granule, latency_us);
    std::vector<long> offered = {sizes.minimum, sizes.preferred};
    // With a minimum of 89, a preferred size of 256 and a maximum of 1000, this adds 128, 256 and
    // 512. Sorting brings the two 256s together, which std::unique needs to drop one.
    for (long power = 1; power <= sizes.maximum; power *= 2)
        if (power > sizes.minimum) offered.push_back(power);
    std::sort(offered.begin(), offered.end());
    offered.erase(std::unique(offered.begin(), offered.end()), offered.end());
    return offered;
}

uint32_t LatencyForSize(const RateChoice& rate, long size) {
    // The rule truncates latency x rate / 1000000, so the smallest latency that reaches `size`
    // is size x 1000000 / rate rounded up; the sizes it can give fit in 32 bits of microseconds.
    return static_cast<uint32_t>((static_cast<uint64_t>(size) * 1000000 + rate.rate - 1) / rate.rate);
}

SizeOutcome SizeForRequest(const RateChoice& rate, uint32_t samples) {
    // Only the limits are read here, so the latency passed does not matter.
    const BufferSizes sizes = ComputeSizes(rate.rate, rate.granule, 0);
    if (samples < static_cast<uint64_t>(sizes.minimum)) return {sizes.minimum, Adjustment::kRaisedToMinimum};
    if (samples > static_cast<uint64_t>(sizes.maximum)) return {sizes.maximum, Adjustment::kLoweredToMaximum};
    // In DSD 1000 becomes 62 x 16 = 992; with a granule of 1 nothing is rounded.
    const long size = static_cast<long>(samples / rate.granule * rate.granule);
    return {size, size == static_cast<long>(samples) ? Adjustment::kNone : Adjustment::kRoundedToGranule};
}

SizeOutcome SizeForLatency(const RateChoice& rate, uint32_t latency_us) {
    const BufferSizes sizes = ComputeSizes(rate.rate, rate.granule, latency_us);
    // The preferred size equals the minimum both when the latency reaches it and when it was
    // raised to it; the latency tells which. If 89 is the minimum at 44100 Hz, 2019 us gives it
    // exactly and 2018 us was raised.
    if (sizes.preferred == sizes.minimum && latency_us < LatencyForSize(rate, sizes.minimum))
        return {sizes.preferred, Adjustment::kRaisedToMinimum};
    // Likewise, only a latency long enough for one granule more than the maximum was lowered.
    if (sizes.preferred == sizes.maximum && latency_us >= LatencyForSize(rate, sizes.maximum + rate.granule))
        return {sizes.preferred, Adjustment::kLoweredToMaximum};
    return {sizes.preferred, Adjustment::kNone};
}

std::string AdjustmentText(const RateChoice& rate, const SizeOutcome& outcome) {
    char text[96] = "";
    switch (outcome.adjustment) {
    case Adjustment::kNone:
        break;
    case Adjustment::kRaisedToMinimum:
        snprintf(text, sizeof text, "raised to the minimum, %ld samples", outcome.size);
        break;
    case Adjustment::kLoweredToMaximum:
        snprintf(text, sizeof text, "lowered to the maximum, %ld samples", outcome.size);
        break;
    case Adjustment::kRoundedToGranule:
        snprintf(text, sizeof text, "rounded down to a multiple of %u, %ld samples", static_cast<unsigned>(rate.granule),
                 outcome.size);
        break;
    }
    return text;
}

std::string LatencyText(const RateChoice& rate, long size) {
    char text[32];
    // 1000.0 keeps the division in floating point: 256 samples at 44100 Hz give "5.80 ms".
    snprintf(text, sizeof text, "%.2f ms", size * 1000.0 / rate.rate);
    return text;
}
