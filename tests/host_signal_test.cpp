// The host's test signal and its loopback check: every output channel plays a tone of its own
// at every rate, so that a recording of the wrong channel, or of the right one a wrong number
// of halves late, fails the check.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "host/loopback_check.h"
#include "host/tone.h"

namespace {

constexpr int kChannels = 32;
constexpr long kHalf = 64;

// The first `units` units of `tone`, `delay` units late, silence before.
std::vector<uint32_t> Recording(const Tone& tone, uint32_t silence, long delay, long units) {
    std::vector<uint32_t> recorded(units, silence);
    for (long i = delay; i < units; ++i) recorded[i] = tone.Unit(static_cast<uint64_t>(i - delay));
    return recorded;
}

int CheckedDelay(const Tone& played, const std::vector<uint32_t>& recorded) {
    LoopbackCheck check(&played, 0, kHalf, false);
    for (size_t at = 0; at + kHalf <= recorded.size(); at += kHalf) check.Feed(&recorded[at]);
    return check.OffsetInHalves();
}

struct Format {
    double rate;
    bool dsd;
};

class EveryRate : public ::testing::TestWithParam<Format> {};

TEST_P(EveryRate, EachChannelHasAPeriodOfItsOwnThatIsNotSilence) {
    std::set<double> frequencies;
    for (int channel = 0; channel < kChannels; ++channel) {
        const Tone tone(channel, GetParam().rate, GetParam().dsd);
        frequencies.insert(tone.frequency());
        bool sounds = false;
        for (uint64_t unit = 0; unit < 64 && !sounds; ++unit) sounds = tone.Unit(unit) != 0;
        EXPECT_TRUE(sounds) << "channel " << channel;
    }
    EXPECT_EQ(frequencies.size(), static_cast<size_t>(kChannels));
}

INSTANTIATE_TEST_SUITE_P(Rates, EveryRate,
                         ::testing::Values(Format{8000, false}, Format{11025, false}, Format{22050, false},
                                           Format{44100, false}, Format{48000, false}, Format{96000, false},
                                           Format{192000, false}, Format{384000, false}, Format{2822400, true}));

TEST(LoopbackCheck, AnyTwoChannelsSwappedFail) {
    for (double rate : {8000.0, 44100.0, 192000.0}) {
        std::vector<Tone> tones;
        for (int channel = 0; channel < kChannels; ++channel) tones.emplace_back(channel, rate, false);
        for (int played = 0; played < kChannels; ++played) {
            for (int recorded = 0; recorded < kChannels; ++recorded) {
                const int delay = CheckedDelay(tones[played], Recording(tones[recorded], 0, 2 * kHalf, 12 * kHalf));
                EXPECT_EQ(delay, played == recorded ? 2 : -1) << rate << " Hz, out " << played << " in " << recorded;
            }
        }
    }
}

TEST(LoopbackCheck, FindsTheDelayInWholeHalvesOnly) {
    const Tone tone(0, 44100, false);
    for (int halves = 0; halves <= LoopbackCheck::kMaxHalves; ++halves)
        EXPECT_EQ(CheckedDelay(tone, Recording(tone, 0, halves * kHalf, 12 * kHalf)), halves);
    EXPECT_EQ(CheckedDelay(tone, Recording(tone, 0, 2 * kHalf + 1, 12 * kHalf)), -1) << "a sample off";
}

}  // namespace
