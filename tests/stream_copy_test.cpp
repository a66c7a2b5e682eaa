// The copies between the interleaved stream buffer and the host buffers, seen end to end: the
// simulated codec's generators and capture encode channel and unit, so every unit of every
// active channel must land where the layout says, in both halves, in PCM and DSD, whatever the
// host's channel order, and the inactive output slots must keep their silence. Both copy paths,
// the portable one and the SSE2 one, are also called directly on blocks laid out as the stream
// buffer and the host buffers are, over every shape of run they handle.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/copy_paths.h"

#include "sim/twhdsim.h"
#include "tests/support/driver_module.h"
#include "tests/support/host_recorder.h"
#include "tests/support/stream_setup.h"

namespace {

constexpr int kThreadSwitches = 6;

// What the host writes into unit `unit` (since the stream began) of output `channel`.
uint32_t Mark(int channel, uint64_t unit) { return TwSimGeneratedPcm(channel + 8, unit + 12345); }

struct Format {
    const char* name;
    bool dsd;
    long size;  // samples per half
};
void PrintTo(const Format& format, std::ostream* out) { *out << format.name; }

// Counts mismatches on the host's side of the buffer switch; gtest assertions stay on the test thread.
class Checker {
public:
    void Fail(const std::string& what) {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_failures++ == 0) _first = what;
    }
    int failures() const { return _failures; }
    std::string first() const { return _first; }

private:
    std::mutex _mutex;
    std::atomic<int> _failures{0};
    std::string _first;
};

class StreamCopy : public StreamTest<::testing::TestWithParam<Format>> {
protected:
    StreamCopy() : StreamTest(TWSIM_PACING_MANUAL, StreamHost::kTimeInfo) {}

    // Streams kThreadSwitches thread switches; in each switch the host checks the inputs of `requests`
    // (`expected_input` gives the value of input channel c at unit u) and marks its outputs.
    template <typename Unit>
    void Stream(IASIO* driver, long size, std::function<Unit(int channel, uint64_t unit)> expected_input) {
        const uint64_t units = GetParam().dsd ? size / 16 : size;
        TheHost().on_switch = [&, units](long index) {
            ASIOSamples position;
            ASIOTimeStamp stamp;
            driver->getSamplePosition(&position, &stamp);
            const uint64_t half = Whole64(position) / size;  // halves handed out
            if (uint64_t(index) != half % 2) checker.Fail("index " + std::to_string(index));
            for (const ASIOBufferInfo& info : requests) {
                Unit* buffer = static_cast<Unit*>(info.buffers[index]);
                for (uint64_t i = 0; i < units; ++i) {
                    if (!info.isInput) {
                        buffer[i] = static_cast<Unit>(Mark(info.channelNum, half * units + i));
                    } else if (half >= 2 && buffer[i] != expected_input(info.channelNum, (half - 2) * units + i)) {
                        checker.Fail("input " + std::to_string(info.channelNum) + " half " + std::to_string(half) +
                                     " unit " + std::to_string(i) + ": " + std::to_string(buffer[i]));
                    }
                }
            }
        };
        ASSERT_EQ(driver->start(), ASE_OK);
        TwSimReleaseHalves(kThreadSwitches);
        ASSERT_TRUE(TheHost().WaitForSwitches(2 + kThreadSwitches, 5000));
        ASSERT_EQ(driver->stop(), ASE_OK);
        TheHost().on_switch = nullptr;
        EXPECT_EQ(checker.failures(), 0) << checker.first();
    }

    // Every consumed unit of every output channel: the host's mark where active, silence elsewhere.
    void ExpectCaptured(const TwSimCodec& codec, uint64_t units, const std::vector<long>& active, uint32_t silence) {
        for (int c = 0; c < static_cast<int>(codec.output_channels); ++c) {
            const bool is_active = std::find(active.begin(), active.end(), c) != active.end();
            const uint32_t mask = GetParam().dsd ? 0xFFFF : 0xFFFFFFFF;
            for (uint64_t u = 0; u < units; ++u) {
                uint32_t value = 0;
                ASSERT_TRUE(TwSimCapturedOutput(c, u, &value)) << "channel " << c << " unit " << u;
                ASSERT_EQ(value, is_active ? (Mark(c, u) & mask) : silence) << "channel " << c << " unit " << u;
            }
        }
    }

    DriverPtr Driver(const TwSimCodec& codec) {
        DriverPtr driver = InitializedDriverFor(codec);
        if (driver && GetParam().dsd && SetIoFormat(driver.get(), kASIODSDFormat) != ASE_SUCCESS) driver.reset();
        return driver;
    }

    Checker checker;
};

TEST_P(StreamCopy, GeneratedInputsAndCapturedOutputsInAnyOrder) {
    const TwSimCodec codec = {9, 10, 0x7E0, 1};
    TwSimSetInputSource(TWSIM_INPUT_GENERATOR);
    DriverPtr driver = Driver(codec);
    ASSERT_TRUE(driver);
    // Listed out of order, directions mixed, inactive channels between runs of one, two and
    // four consecutive channels: inputs 1, 3-6, 7-8; outputs 0, 2, 4, 6-9.
    const std::vector<long> outputs = {4, 9, 0, 7, 2, 6, 8};
    requests = {
        {ASIOFalse, 4, {}}, {ASIOTrue, 3, {}},  {ASIOFalse, 9, {}}, {ASIOTrue, 8, {}}, {ASIOFalse, 0, {}},
        {ASIOTrue, 1, {}},  {ASIOFalse, 7, {}}, {ASIOTrue, 6, {}},  {ASIOTrue, 4, {}}, {ASIOFalse, 2, {}},
        {ASIOTrue, 7, {}},  {ASIOFalse, 6, {}}, {ASIOTrue, 5, {}},  {ASIOFalse, 8, {}},
    };
    const long size = GetParam().size;
    ASSERT_EQ(driver->createBuffers(requests.data(), static_cast<long>(requests.size()), size, &callbacks), ASE_OK);
    const uint64_t units = GetParam().dsd ? size / 16 : size;
    if (GetParam().dsd) {
        Stream<uint16_t>(driver.get(), size, TwSimGeneratedDsd);
        ExpectCaptured(codec, kThreadSwitches * units, outputs, 0x9696);
    } else {
        Stream<uint32_t>(driver.get(), size, TwSimGeneratedPcm);
        ExpectCaptured(codec, kThreadSwitches * units, outputs, 0);
    }
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
}

TEST_P(StreamCopy, LoopbackReturnsWhatWasPlayedTwoHalvesEarlier) {
    const TwSimCodec codec = {2, 8, 0x7E0, 1};
    DriverPtr driver = Driver(codec);
    ASSERT_TRUE(driver);
    const long size = GetParam().size;
    ASSERT_EQ(CreateBuffers(driver.get(), {1, 0}, {0, 1, 5}, size), ASE_OK);
    // Input c carries output c of the same half, which the host marked two halves earlier.
    if (GetParam().dsd) {
        Stream<uint16_t>(driver.get(), size,
                         [](int c, uint64_t u) { return static_cast<uint16_t>(Mark(c, u)); });
    } else {
        Stream<uint32_t>(driver.get(), size, Mark);
    }
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
}

TEST_P(StreamCopy, NoActiveChannelsTouchesNothing) {
    const TwSimCodec codec = {2, 2, 0x7E0, 1};
    TwSimSetInputSource(TWSIM_INPUT_GENERATOR);
    DriverPtr driver = Driver(codec);
    ASSERT_TRUE(driver);
    ASSERT_EQ(driver->createBuffers(nullptr, 0, GetParam().size, &callbacks), ASE_OK);
    ASSERT_EQ(driver->start(), ASE_OK);
    TwSimReleaseHalves(4);
    ASSERT_TRUE(TheHost().WaitForSwitches(6, 5000));
    ASSERT_EQ(driver->stop(), ASE_OK);
    const uint64_t units = GetParam().dsd ? GetParam().size / 16 : GetParam().size;
    ExpectCaptured(codec, 4 * units, {}, GetParam().dsd ? 0x9696 : 0);
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
}

INSTANTIATE_TEST_SUITE_P(Formats, StreamCopy,
                         ::testing::Values(Format{"Pcm", false, 300}, Format{"PcmMinimum", false, 89},
                                           Format{"Dsd", true, 5648}, Format{"DsdOddWords", true, 5664 + 16 * 13}),
                         [](const ::testing::TestParamInfo<Format>& info) { return info.param.name; });

// Each copy path on its own, half by half, against the layout: the unit of channel c in frame
// i of half b lies at (b * H + i) * channels + c in the stream section and at b * H + i in the
// channel's host buffer.
struct PathCase {
    const char* name;
    const CopyPath* path;
};

struct LayoutCase {
    const char* name;
    uint32_t channels;             // hardware channels of the direction
    std::vector<int32_t> active;   // in table order
    uint32_t frames;               // per half
};

// Distinct for every channel and unit of a half's span (units + 1 stays below 2047), and never
// kUntouched.
void PrintTo(const PathCase& path, std::ostream* out) { *out << path.name; }
void PrintTo(const LayoutCase& layout, std::ostream* out) { *out << layout.name; }

template <typename Unit>
Unit UnitMark(uint32_t channel, uint32_t unit) {
    return static_cast<Unit>(sizeof(Unit) == 2 ? (channel << 11) | (unit + 1) : (channel << 24) | (unit + 1));
}
template <typename Unit>
constexpr Unit kUntouched = static_cast<Unit>(~0u);

class CopyPaths : public ::testing::TestWithParam<std::tuple<PathCase, LayoutCase, bool>> {
protected:
    const CopyPath& path() const { return *std::get<0>(GetParam()).path; }
    const LayoutCase& layout() const { return std::get<1>(GetParam()); }
    bool dsd() const { return std::get<2>(GetParam()); }

    // Fills both sides, copies half `half` one way, and returns the first unit that is not
    // what the layout says, or an empty string.
    template <typename Unit>
    std::string CopyAndCompare(bool inputs, int32_t half) {
        const LayoutCase& shape = layout();
        const uint32_t frames = shape.frames;
        const uint32_t units = 2 * frames;  // per channel, both halves
        std::vector<Unit> section(size_t{units} * shape.channels);
        std::vector<std::vector<Unit>> host(shape.active.size(), std::vector<Unit>(units));
        std::vector<ActiveChannel> entries;
        for (size_t e = 0; e < shape.active.size(); ++e) entries.push_back({shape.active[e], host[e].data()});
        for (uint32_t f = 0; f < units; ++f) {
            for (uint32_t c = 0; c < shape.channels; ++c)
                section[size_t{f} * shape.channels + c] = inputs ? UnitMark<Unit>(c, f) : kUntouched<Unit>;
            for (size_t e = 0; e < host.size(); ++e)
                host[e][f] = inputs ? kUntouched<Unit> : UnitMark<Unit>(shape.active[e], f);
        }

        const size_t first = size_t{frames} * static_cast<uint32_t>(half);
        const HalfCopy copy = {section.data() + first * shape.channels, shape.channels, frames, first,
                               entries.data(), static_cast<int32_t>(entries.size())};
        const HalfCopyFunction function = inputs ? (dsd() ? path().dsd_inputs : path().pcm_inputs)
                                                 : (dsd() ? path().dsd_outputs : path().pcm_outputs);
        function(copy);

        const auto in_half = [&](uint32_t f) { return f >= first && f < first + frames; };
        for (uint32_t f = 0; f < units; ++f) {
            for (uint32_t c = 0; c < shape.channels; ++c) {
                const bool is_active = std::find(shape.active.begin(), shape.active.end(), static_cast<int32_t>(c)) !=
                                       shape.active.end();
                const Unit expected =
                    inputs || (is_active && in_half(f)) ? UnitMark<Unit>(c, f) : kUntouched<Unit>;
                if (section[size_t{f} * shape.channels + c] != expected)
                    return "stream unit " + std::to_string(f) + " of channel " + std::to_string(c);
            }
            for (size_t e = 0; e < host.size(); ++e) {
                const Unit expected = !inputs || in_half(f) ? UnitMark<Unit>(shape.active[e], f) : kUntouched<Unit>;
                if (host[e][f] != expected)
                    return "host unit " + std::to_string(f) + " of channel " + std::to_string(shape.active[e]);
            }
        }
        return "";
    }

    std::string CopyAndCompare(bool inputs, int32_t half) {
        return dsd() ? CopyAndCompare<uint16_t>(inputs, half) : CopyAndCompare<uint32_t>(inputs, half);
    }
};

TEST_P(CopyPaths, InputsLandInTheirChannelsHalf) {
    ASSERT_LT(2 * layout().frames, 2046u);
    for (int32_t half = 0; half < 2; ++half) EXPECT_EQ(CopyAndCompare(true, half), "") << "half " << half;
}

TEST_P(CopyPaths, OutputsLandInTheirSlotsAndNowhereElse) {
    ASSERT_LT(2 * layout().frames, 2046u);
    for (int32_t half = 0; half < 2; ++half) EXPECT_EQ(CopyAndCompare(false, half), "") << "half " << half;
}

const PathCase kPaths[] = {{"Portable", &kPortableCopyPath}, {"Sse2", &kSse2CopyPath}};

// Frame counts: odd, below one step of four or eight, across blocks with a tail.
const LayoutCase kLayouts[] = {
    {"AllOf32", 32, {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                     16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31}, 301},
    {"AllOf8Reversed", 8, {7, 6, 5, 4, 3, 2, 1, 0}, 131},
    {"TwoOf32", 32, {1, 0}, 997},
    {"OneOf32", 32, {17}, 89},
    // Runs 0-3 + 4, 7, 9-12 + 13-14, 30 and 31 at the end of the frame.
    {"RunsOfFourTwoOneScattered", 32, {13, 2, 0, 31, 1, 3, 4, 9, 10, 11, 30, 12, 14, 7}, 263},
    // Runs that end at the last channel: a four and a two.
    {"RunsEndingAtTheLastChannel", 10, {9, 8, 3, 4, 5, 6}, 45},
    {"PairsAroundAGap", 6, {5, 4, 0, 1}, 7},
    {"ThreeFrames", 5, {4, 0, 1, 2, 3}, 3},
    {"OneFrame", 3, {2, 0}, 1},
};

INSTANTIATE_TEST_SUITE_P(
    Layouts, CopyPaths, ::testing::Combine(::testing::ValuesIn(kPaths), ::testing::ValuesIn(kLayouts), ::testing::Bool()),
    [](const ::testing::TestParamInfo<CopyPaths::ParamType>& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name +
               (std::get<2>(info.param) ? "_Dsd" : "_Pcm");
    });

}  // namespace
