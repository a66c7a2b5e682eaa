// The copies between the interleaved stream buffer and the host buffers, seen end to end: the
// simulated codec's generators and capture encode channel and unit, so every unit of every
// active channel must land where the layout says, in both halves, in PCM and DSD, whatever the
// host's channel order, and the inactive output slots must keep their silence.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>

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
    const TwSimCodec codec = {5, 6, 0x7E0, 1};
    TwSimSetInputSource(TWSIM_INPUT_GENERATOR);
    DriverPtr driver = Driver(codec);
    ASSERT_TRUE(driver);
    // Inactive channels between the active ones, listed out of order, directions mixed.
    const std::vector<long> outputs = {4, 0, 2};
    requests = {
        {ASIOFalse, 4, {}}, {ASIOTrue, 3, {}}, {ASIOFalse, 0, {}}, {ASIOTrue, 1, {}}, {ASIOFalse, 2, {}},
        {ASIOTrue, 4, {}},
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

}  // namespace
