// The control panel's buffer sizes against the driver's rule (ComputeSizes): the sizes it
// offers, the latency it stores for each, and what it says when the rule adjusts a size.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "common/buffer_sizes.h"
#include "common/kernel_protocol.h"
#include "panel/buffer_choice.h"

namespace {

long RuleSize(const RateChoice& rate, uint32_t latency_us) {
    return ComputeSizes(rate.rate, rate.granule, latency_us).preferred;
}

// A power of two has one bit set, which the & with size - 1 clears: 256 & 255 is 0, while 278 &
// 277 is 276. The guard keeps out 0, which would pass the bit test.
bool PowerOfTwo(long size) { return size > 0 && (size & (size - 1)) == 0; }

TEST(PanelSizes, OffersEveryRateOfTheDriverAndDsd) {
    std::vector<uint32_t> offered;
    for (const RateChoice& rate : RateChoices()) offered.push_back(rate.rate);
    // Compared as whole vectors, so order and duplicates count too: the PCM rates in the driver's
    // order, then DSD.
    std::vector<uint32_t> driver(std::begin(kPcmRates), std::end(kPcmRates));
    driver.push_back(kDsdRate);
    EXPECT_EQ(offered, driver);
    for (const RateChoice& rate : RateChoices()) EXPECT_EQ(rate.granule, rate.rate == kDsdRate ? 16u : 1u) << rate.label;
}

// Every size the driver can give, at every rate: the stored latency gives it back, and one
// microsecond less gives the size below, so no smaller value would do.
TEST(PanelSizes, StoredLatencyGivesBackEverySize) {
    for (const RateChoice& rate : RateChoices()) {
        SCOPED_TRACE(rate.label);
        const BufferSizes sizes = ComputeSizes(rate.rate, rate.granule, 0);
        long checked = 0, wrong = 0, first_wrong = 0;
        for (long size = sizes.minimum; size <= sizes.maximum; size += rate.granule, ++checked) {
            const uint32_t latency = LatencyForSize(rate, size);
            // The minimum has no size below it to compare with. Elsewhere one microsecond less
            // must fall one granule short: 256 samples at 44100 Hz need 5805 us, since 5804 us is
            // 255.96 samples and gives 255.
            const bool smallest = size == sizes.minimum || RuleSize(rate, latency - 1) == size - static_cast<long>(rate.granule);
            if (RuleSize(rate, latency) != size || !smallest) {
                // Counted, not reported one by one: a broken conversion then gives one failure per
                // rate with the first size at fault, not thousands.
                if (wrong++ == 0) first_wrong = size;
            }
        }
        // Both ends count, hence the + 1: limits of 89 and 6614 with a granule of 1 make 6526
        // sizes. Without this a loop that ended early would pass unnoticed.
        EXPECT_EQ(checked, (sizes.maximum - sizes.minimum) / static_cast<long>(rate.granule) + 1);
        EXPECT_EQ(wrong, 0) << "first at " << first_wrong << " samples";
    }
}

TEST(PanelSizes, ListHoldsTheMinimumThePowersOfTwoAndTheCurrentSize) {
    for (const RateChoice& rate : RateChoices()) {
        // The two extremes push the current size to the minimum and the maximum, and 5805 us at
        // 44100 Hz is 256, a power of two anyway. In such cases the current size must not be
        // listed a second time.
        for (uint32_t latency : {0u, 2000u, 5805u, 10000u, 50000u, 149999u, 0xFFFFFFFFu}) {
            SCOPED_TRACE(rate.label + ", " + std::to_string(latency) + " us");
            const BufferSizes sizes = ComputeSizes(rate.rate, rate.granule, latency);
            const std::vector<long> list = OfferedSizes(rate, latency);
            ASSERT_FALSE(list.empty());
            EXPECT_EQ(list.front(), sizes.minimum);
            EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
            // Finds equal neighbours only, which is enough once the list is sorted.
            EXPECT_EQ(std::adjacent_find(list.begin(), list.end()), list.end()) << "a size twice";
            EXPECT_NE(std::find(list.begin(), list.end(), sizes.preferred), list.end()) << "the current size";
            for (long power = 1; power <= sizes.maximum; power *= 2) {
                // A power equal to the minimum is the front, already checked. With limits of 89
                // and 6614 the list must hold 128 to 4096.
                if (power <= sizes.minimum) continue;
                EXPECT_NE(std::find(list.begin(), list.end(), power), list.end()) << power;
            }
            for (long size : list) {
                EXPECT_TRUE(size == sizes.minimum || size == sizes.preferred || PowerOfTwo(size)) << size;
                EXPECT_LE(size, sizes.maximum);
                EXPECT_EQ(RuleSize(rate, LatencyForSize(rate, size)), size) << "listed size " << size;
            }
        }
    }
}

// The example users meet: one latency is a different size at each rate.
TEST(PanelSizes, SamplesAndMicrosecondsAt44100And48000) {
    const RateChoice& at_44100 = *std::find_if(RateChoices().begin(), RateChoices().end(),
                                               [](const RateChoice& rate) { return rate.rate == 44100; });
    const RateChoice& at_48000 = *std::find_if(RateChoices().begin(), RateChoices().end(),
                                               [](const RateChoice& rate) { return rate.rate == 48000; });
    // 256 samples at 44100 Hz last 5804.99 us, rounded up because 5804 would give back 255. The
    // same 5805 us at 48000 Hz is 278.64 samples, cut to 278.
    EXPECT_EQ(LatencyForSize(at_44100, 256), 5805u);
    EXPECT_EQ(SizeForLatency(at_48000, 5805).size, 278);
    EXPECT_EQ(LatencyText(at_44100, 256), "5.80 ms");
}

TEST(PanelSizes, RequestedSizesTheRuleAdjustsSaySo) {
    for (const RateChoice& rate : RateChoices()) {
        SCOPED_TRACE(rate.label);
        const BufferSizes sizes = ComputeSizes(rate.rate, rate.granule, 0);
        // In the last row g / 2 is 0 for PCM, so the size is taken as it is, and 8 for DSD, where
        // minimum + 24 goes down to minimum + 16.
        const long g = rate.granule;
        const struct Case {
            uint32_t requested;
            long size;
            Adjustment adjustment;
            std::string text;
        } cases[] = {
            {0, sizes.minimum, Adjustment::kRaisedToMinimum,
             "raised to the minimum, " + std::to_string(sizes.minimum) + " samples"},
            {static_cast<uint32_t>(sizes.minimum - 1), sizes.minimum, Adjustment::kRaisedToMinimum,
             "raised to the minimum, " + std::to_string(sizes.minimum) + " samples"},
            {static_cast<uint32_t>(sizes.minimum), sizes.minimum, Adjustment::kNone, ""},
            {static_cast<uint32_t>(sizes.maximum), sizes.maximum, Adjustment::kNone, ""},
            {static_cast<uint32_t>(sizes.maximum + 1), sizes.maximum, Adjustment::kLoweredToMaximum,
             "lowered to the maximum, " + std::to_string(sizes.maximum) + " samples"},
            {0xFFFFFFFF, sizes.maximum, Adjustment::kLoweredToMaximum,
             "lowered to the maximum, " + std::to_string(sizes.maximum) + " samples"},
            {static_cast<uint32_t>(sizes.minimum + g + g / 2), sizes.minimum + g,
             g == 1 ? Adjustment::kNone : Adjustment::kRoundedToGranule,
             g == 1 ? "" : "rounded down to a multiple of 16, " + std::to_string(sizes.minimum + g) + " samples"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.requested);
            const SizeOutcome outcome = SizeForRequest(rate, c.requested);
            EXPECT_EQ(outcome.size, c.size);
            EXPECT_EQ(outcome.adjustment, c.adjustment);
            EXPECT_EQ(AdjustmentText(rate, outcome), c.text);
            // The adjusted size must also survive being stored as a latency.
            EXPECT_EQ(RuleSize(rate, LatencyForSize(rate, outcome.size)), outcome.size);
        }
    }
}

TEST(PanelSizes, StoredLatenciesTheRuleClampsSaySo) {
    for (const RateChoice& rate : RateChoices()) {
        SCOPED_TRACE(rate.label);
        const BufferSizes sizes = ComputeSizes(rate.rate, rate.granule, 0);
        // The least latency that reaches the minimum: 89 samples at 44100 Hz last 2018.14 us, so
        // 2019, and 2018 is already raised.
        const uint32_t lowest = LatencyForSize(rate, sizes.minimum);
        // The first latency past the maximum, so LatencyForSize must not clamp the size it is
        // given. With a maximum of 6614 at 44100 Hz this is 6615 samples, 150000 us; 149999 us
        // still gives 6614 with no adjustment.
        const uint32_t above_maximum = LatencyForSize(rate, sizes.maximum + rate.granule);
        const struct Case {
            uint32_t latency;
            Adjustment adjustment;
        } cases[] = {
            {0, Adjustment::kRaisedToMinimum},
            {lowest - 1, Adjustment::kRaisedToMinimum},
            {lowest, Adjustment::kNone},
            {above_maximum - 1, Adjustment::kNone},
            {above_maximum, Adjustment::kLoweredToMaximum},
            {0xFFFFFFFF, Adjustment::kLoweredToMaximum},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.latency);
            const SizeOutcome outcome = SizeForLatency(rate, c.latency);
            EXPECT_EQ(outcome.size, RuleSize(rate, c.latency));
            // Unlike a requested size, a latency that falls between two DSD granules is not
            // reported as rounded: above_maximum - 1 expects kNone.
            EXPECT_EQ(outcome.adjustment, c.adjustment);
        }
    }
}

}  // namespace
