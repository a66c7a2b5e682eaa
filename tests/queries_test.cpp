// The host's questions and the sample rate against the simulated codec: rate matching, rate
// changes before buffers exist, channel information, the clock source, the error message and
// null pointers from the host.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "common/kernel_protocol.h"
#include "sim/twhdsim.h"
#include "tests/support/driver_module.h"
#include "tests/support/not_initialized.h"
#include "tests/support/stream_setup.h"
#include "tests/support/stream_setup.h"

namespace {

// Bit n of a codec's rate mask offers kPcmRates[n]: bit 6 is 48000 and bit 8 is 96000 in the tests
// below. This mask therefore offers the whole table.
constexpr uint32_t kAllRates = 0xFFF;
constexpr int kRateCount = sizeof kPcmRates / sizeof kPcmRates[0];

class Queries : public ::testing::Test {
protected:
    // Reset on both sides of a test, so that codecs and injected failures set up in the simulator
    // by one test do not reach the next, even when an ASSERT leaves the test early.
    void SetUp() override { TwSimReset(); }
    void TearDown() override { TwSimReset(); }

    // A driver initialized against a codec with these channel counts and rate mask.
    DriverPtr Initialized(uint32_t rate_mask, uint32_t inputs = 2, uint32_t outputs = 8) {
        return InitializedDriverFor({inputs, outputs, rate_mask, 1});
    }
};

// These three calls must answer alike whether init() has not been called, has succeeded or has
// failed, so one driver is brought into each state before the checks run over all of them.
TEST_F(Queries, NameVersionAndOutputReadyInEveryState) {
    DriverPtr loaded = CreateDriver();
    DriverPtr initialized = Initialized(kAllRates);
    // The codec is removed only after the second driver has been initialized against it, so that
    // init() fails for the third driver alone.
    TwSimClearDevices();
    DriverPtr failed = CreateDriver();
    ASSERT_TRUE(loaded && initialized && failed);
    ASSERT_EQ(failed->init(nullptr), ASIOFalse);

    for (IASIO* driver : {loaded.get(), initialized.get(), failed.get()}) {
        char name[32];
        // The fill shows where writing stops: ten characters go to name[0] to name[9], the
        // terminator to name[10], and name[11] is the first byte that must still hold 'x'.
        memset(name, 'x', sizeof name);
        driver->getDriverName(name);
        EXPECT_STREQ(name, "TWHDA ASIO");
        EXPECT_EQ(name[11], 'x') << "the name is 11 bytes with its terminator";
        EXPECT_EQ(driver->getDriverVersion(), 1);
        EXPECT_EQ(driver->outputReady(), ASE_NotPresent);
        // outputReady() fails and records this text in every state. Later tests use that to plant
        // a known message before the call they examine.
        EXPECT_EQ(ErrorMessage(driver),
                  "ASIO outputReady() failure: this method is meaningless in the Windows environment");
    }
}

TEST_F(Queries, NotInitializedBeforeInitAndAfterAFailedOne) {
    DriverPtr driver = CreateDriver();
    ASSERT_TRUE(driver);
    EXPECT_EQ(ErrorMessage(driver.get()), "") << "no failure yet";
    ExpectNotInitialized(driver.get());

    // Failing the information request makes init() itself fail. The driver must then pass the same
    // checks as one whose init() was never called, rather than stay half initialized.
    TwSimInjectFailure("IOCTL_ASIO_GET_INFO", 1, ERROR_GEN_FAILURE);
    ASSERT_EQ(driver->init(nullptr), ASIOFalse);
    ExpectNotInitialized(driver.get());
}

// The message belongs to the last failure, not to the last call: calls that succeed must neither
// clear nor change it.
TEST_F(Queries, ErrorMessageKeepsTheLastFailure) {
    DriverPtr driver = Initialized(kAllRates);
    ASSERT_TRUE(driver);
    EXPECT_EQ(driver->setClockSource(3), ASE_NotPresent);
    const std::string failure = "ASIO setClockSource() failure: specified clock source not available";
    EXPECT_EQ(ErrorMessage(driver.get()), failure);

    long a, b, c, d;
    ASIOSampleRate rate;
    // The values returned here and below do not matter to this test. The calls are made because
    // each one succeeds and so has a chance to disturb the stored message.
    EXPECT_EQ(driver->getChannels(&a, &b), ASE_OK);
    EXPECT_EQ(driver->getBufferSize(&a, &b, &c, &d), ASE_OK);
    EXPECT_EQ(driver->canSampleRate(48000.0), ASE_OK);
    EXPECT_EQ(driver->setSampleRate(48000.0), ASE_OK);
    EXPECT_EQ(driver->getSampleRate(&rate), ASE_OK);
    EXPECT_EQ(driver->setClockSource(0), ASE_OK);
    EXPECT_EQ(ErrorMessage(driver.get()), failure);

    // The next failure replaces it whole.
    EXPECT_EQ(driver->canSampleRate(12000.0), ASE_NoClock);
    // The new text has 58 characters and the old one 67, so a replacement that lost its terminator
    // would still show the tail of the old message.
    EXPECT_EQ(ErrorMessage(driver.get()), "ASIO canSampleRate() failure: requested rate not available");
}

TEST_F(Queries, ChannelsAndLatencies) {
    // The counts pair up as 0 and 32, 1 and 31, 32 and 0, so each direction is tried both empty
    // and full. A codec without inputs or without outputs must still initialize.
    for (uint32_t count : {0u, 1u, 32u}) {
        SCOPED_TRACE(count);
        DriverPtr driver = Initialized(kAllRates, count, 32 - count);
        ASSERT_TRUE(driver);
        long inputs = -1, outputs = -1;
        EXPECT_EQ(driver->getChannels(&inputs, &outputs), ASE_OK);
        EXPECT_EQ(inputs, static_cast<long>(count));
        EXPECT_EQ(outputs, static_cast<long>(32 - count));
        long input_latency = -1, output_latency = -1;
        EXPECT_EQ(driver->getLatencies(&input_latency, &output_latency), ASE_OK);
        EXPECT_EQ(input_latency, 2205) << "the preferred size at construction";
        EXPECT_EQ(output_latency, 2205);
    }
}

// Each rate is tried with a mask holding its bit alone and with a mask holding all bits but its
// own. Together they show that the answer depends on that one bit and that no two rates share or
// swap bits.
TEST_F(Queries, CanSampleRateFollowsEachBitOfTheMask) {
    DriverPtr driver;
    for (int bit = 0; bit < kRateCount; ++bit) {
        const double rate = kPcmRates[bit];
        SCOPED_TRACE(rate);
        driver = Initialized(1u << bit);
        ASSERT_TRUE(driver);
        // Plants a known failure message. Finding it unchanged after the next call proves that the
        // call recorded no failure of its own.
        driver->outputReady();
        EXPECT_EQ(driver->canSampleRate(rate), ASE_OK);
        EXPECT_EQ(ErrorMessage(driver.get()),
                  "ASIO outputReady() failure: this method is meaningless in the Windows environment")
            << "a supported rate leaves the message alone";
        for (int other = 0; other < kRateCount; ++other) {
            if (other == bit) continue;
            EXPECT_EQ(driver->canSampleRate(kPcmRates[other]), ASE_NoClock) << kPcmRates[other];
        }

        // The complement of the first mask: with bit 6 cleared, for example, 48000 must be refused
        // although all its neighbours are offered.
        driver = Initialized(kAllRates & ~(1u << bit));
        ASSERT_TRUE(driver);
        EXPECT_EQ(driver->canSampleRate(rate), ASE_NoClock);
        EXPECT_EQ(ErrorMessage(driver.get()), "ASIO canSampleRate() failure: requested rate not available");
    }

    // Bits above the table name no rate.
    driver = Initialized(~kAllRates);
    ASSERT_TRUE(driver);
    for (uint32_t rate : kPcmRates) EXPECT_EQ(driver->canSampleRate(rate), ASE_NoClock) << rate;
}

TEST_F(Queries, CanSampleRateTakesOnlyWholeRatesOfTheTable) {
    // All 32 bits are set, so a refusal below comes from the rate itself and never from a missing
    // bit.
    DriverPtr driver = Initialized(kAllRates | 0xFFFFF000u);
    ASSERT_TRUE(driver);
    // Adding a multiple of 2^32 keeps the low 32 bits. A lookup that first narrowed the rate to 32
    // bits would take 4294967296 + 44100 = 4295011396 for 44100 and accept it.
    const double two32 = 4294967296.0;
    const struct {
        double rate;
        ASIOError expected;
    } cases[] = {
        {44100.0, ASE_OK},
        {384000.0, ASE_OK},
        {44100.5, ASE_NoClock},
        {44099.999999, ASE_NoClock},
        {-44100.0, ASE_NoClock},
        {two32 + 44100.0, ASE_NoClock},          // low 32 bits are 44100
        {-(two32 - 44100.0), ASE_NoClock},       // so are these, as a negative 64-bit number
        {8.0 * two32 + 48000.0, ASE_NoClock},
        {12000.0, ASE_NoClock},                  // not in the table
        {2822400.0, ASE_NoClock},                // the DSD rate, in PCM mode
        {0.0, ASE_NoClock},
        {-0.0, ASE_NoClock},
        {-1.0, ASE_NoClock},
        {1e30, ASE_NoClock},
        {-1e30, ASE_NoClock},
        {9223372036854775808.0, ASE_NoClock},    // 2^63, just beyond a 64-bit integer
        {-9223372036854775808.0, ASE_NoClock},   // -2^63, the lowest one
        {DBL_MAX, ASE_NoClock},
        {-DBL_MAX, ASE_NoClock},
        {DBL_MIN, ASE_NoClock},
        {std::numeric_limits<double>::infinity(), ASE_NoClock},
        {-std::numeric_limits<double>::infinity(), ASE_NoClock},
        {std::numeric_limits<double>::quiet_NaN(), ASE_NoClock},
        {-std::numeric_limits<double>::quiet_NaN(), ASE_NoClock},
    };
    // Converting NaN, an infinity or a number beyond the integer's range to an integer is
    // undefined in C++, so the answer for those cases must not hang on such a conversion. Both
    // signs are listed because a check of the upper bound alone would let the negative ones
    // through.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(driver->canSampleRate(c.rate), c.expected);
    }
}

TEST_F(Queries, DsdModeOffersItsOneRateWhateverTheMask) {
    // An empty mask offers no PCM rate and a full one offers them all, yet in DSD mode both must
    // give the same answers: 2822400 accepted and the whole PCM table refused.
    for (uint32_t mask : {0u, kAllRates}) {
        SCOPED_TRACE(mask);
        DriverPtr driver = Initialized(mask);
        ASSERT_TRUE(driver);
        ASSERT_EQ(SetIoFormat(driver.get(), kASIODSDFormat), ASE_SUCCESS);
        EXPECT_EQ(driver->canSampleRate(2822400.0), ASE_OK);
        EXPECT_EQ(driver->canSampleRate(2822400.5), ASE_NoClock);
        EXPECT_EQ(driver->canSampleRate(4294967296.0 + 2822400.0), ASE_NoClock);
        for (uint32_t rate : kPcmRates) EXPECT_EQ(driver->canSampleRate(rate), ASE_NoClock) << rate;
    }
}

// The format decides the sample type and which rates are offered, while the current rate is kept
// apart from it and survives a switch in either direction. The steps build on each other, so their
// order matters.
TEST_F(Queries, RateAndSampleTypeAcrossTheFormatSwitch) {
    DriverPtr driver = Initialized(kAllRates);
    ASSERT_TRUE(driver);
    ASIOChannelInfo info = {};
    ASIOSampleRate rate = 0;
    ASSERT_EQ(SetIoFormat(driver.get(), kASIODSDFormat), ASE_SUCCESS);
    // Channel 1 exists in both directions, since the default codec has 2 inputs and 8 outputs.
    for (ASIOBool is_input : {ASIOTrue, ASIOFalse}) {
        info.channel = 1;
        info.isInput = is_input;
        EXPECT_EQ(driver->getChannelInfo(&info), ASE_OK);
        EXPECT_EQ(info.type, ASIOSTDSDInt8LSB1);
    }
    // The stored PCM rate is still "the current rate"; other PCM rates are not offered.
    EXPECT_EQ(driver->getSampleRate(&rate), ASE_OK);
    EXPECT_EQ(rate, 44100.0);
    // Accepted only because it equals the current rate. The next line asks for 48000, which the
    // mask offers in PCM mode, and is refused because DSD mode is on.
    EXPECT_EQ(driver->setSampleRate(44100.0), ASE_OK);
    EXPECT_EQ(driver->setSampleRate(48000.0), ASE_NoClock);
    EXPECT_EQ(driver->setSampleRate(2822400.0), ASE_OK);
    EXPECT_EQ(driver->getSampleRate(&rate), ASE_OK);
    EXPECT_EQ(rate, 2822400.0);

    // Back to PCM: the rate stays as set, and PCM does not offer it.
    ASSERT_EQ(SetIoFormat(driver.get(), kASIOPCMFormat), ASE_SUCCESS);
    EXPECT_EQ(driver->getSampleRate(&rate), ASE_OK);
    EXPECT_EQ(rate, 2822400.0);
    EXPECT_EQ(driver->canSampleRate(2822400.0), ASE_NoClock);
    // The record still asks for output channel 1, as the last pass of the loop left it. Only the
    // type has to change with the format.
    EXPECT_EQ(driver->getChannelInfo(&info), ASE_OK);
    EXPECT_EQ(info.type, ASIOSTInt32LSB);
    // An offered PCM rate can still be set while the current rate is the DSD one, so the driver is
    // not stuck with a rate that PCM mode refuses.
    EXPECT_EQ(driver->setSampleRate(48000.0), ASE_OK);
}

TEST_F(Queries, SetSampleRateWhileInitializedRecordsOnly) {
    DriverPtr driver = Initialized(1u << 6);  // 48000 only
    ASSERT_TRUE(driver);
    // Counted after init(), whose own kernel requests must not enter the comparison.
    const int requests = TwSimRequestCount();

    EXPECT_EQ(driver->setSampleRate(48000.0), ASE_OK);
    EXPECT_EQ(TwSimRequestCount(), requests) << "no kernel request before buffers exist";
    ASIOSampleRate rate = 0;
    EXPECT_EQ(driver->getSampleRate(&rate), ASE_OK);
    EXPECT_EQ(rate, 48000.0);
    long minimum, maximum, preferred, granularity;
    EXPECT_EQ(driver->getBufferSize(&minimum, &maximum, &preferred, &granularity), ASE_OK);
    // The sizes follow the rate: 2400 at 48000 and the 2205 seen at 44100 are both 50 ms. The
    // maximum is one less than three times the preferred size in both cases, 7200 - 1 here and
    // 6615 - 1 at 44100.
    EXPECT_EQ(minimum, 97);
    EXPECT_EQ(maximum, 7199);
    EXPECT_EQ(preferred, 2400);
    EXPECT_EQ(granularity, 1);
    long input_latency, output_latency;
    EXPECT_EQ(driver->getLatencies(&input_latency, &output_latency), ASE_OK);
    EXPECT_EQ(input_latency, 2205) << "latencies change only with createBuffers";
    EXPECT_EQ(output_latency, 2205);
}

TEST_F(Queries, SetSampleRateRefusesWhatCanSampleRateRefuses) {
    DriverPtr driver = Initialized(1u << 6);
    ASSERT_TRUE(driver);
    // Each value fails for its own reason: a fraction, a table rate outside this mask, a rate
    // outside the table, a negative number and NaN.
    for (double refused : {44100.5, 96000.0, 12000.0, -48000.0, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(driver->setSampleRate(refused), ASE_NoClock);
        // setSampleRate() asks canSampleRate(), which records a failure of its own, so the outer
        // message must be written after it to be the one the host reads.
        EXPECT_EQ(ErrorMessage(driver.get()), "ASIO setSampleRate() failure: rate not supported");
        ASIOSampleRate rate = 0;
        EXPECT_EQ(driver->getSampleRate(&rate), ASE_OK);
        // init() had already moved the driver to 48000, the only rate of this mask. A refused
        // request must leave that rate in place.
        EXPECT_EQ(rate, 48000.0);
    }

    // The current rate is accepted as it is, though DSD mode does not offer it.
    ASSERT_EQ(SetIoFormat(driver.get(), kASIODSDFormat), ASE_SUCCESS);
    driver->outputReady();
    // The comparison with the current rate has to come before canSampleRate() is asked: that call
    // refuses 48000 in DSD mode, as the last line shows, and would overwrite the planted message.
    EXPECT_EQ(driver->setSampleRate(48000.0), ASE_OK);
    EXPECT_EQ(ErrorMessage(driver.get()),
              "ASIO outputReady() failure: this method is meaningless in the Windows environment");
    EXPECT_EQ(driver->canSampleRate(48000.0), ASE_NoClock);
}

// A codec without 44100 Hz: init moves the driver to a rate the codec has, so that the rate it
// reports can be streamed.
TEST_F(Queries, InitMovesToARateTheCodecHas) {
    // 44100 is kept where the codec has it. In the three masks without it the expected rate
    // belongs to the lowest bit set: bits 6 and 8 offer 48000 and 96000, and 48000 is chosen.
    const struct {
        uint32_t mask;
        double rate;
    } cases[] = {
        {0xFFF, 44100.0},
        {(1u << 6) | (1u << 8), 48000.0},
        {(1u << 8) | (1u << 10), 96000.0},
        {(1u << 0) | (1u << 11), 8000.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        DriverPtr driver = Initialized(c.mask);
        ASSERT_TRUE(driver);
        ASIOSampleRate rate = 0;
        EXPECT_EQ(driver->getSampleRate(&rate), ASE_OK);
        EXPECT_EQ(rate, c.rate);
        EXPECT_EQ(driver->canSampleRate(rate), ASE_OK);
        TheHost().Reset();
        ASIOCallbacks callbacks = TheHost().Callbacks(false);
        std::vector<ASIOBufferInfo> requests = BufferRequests({0}, {0});
        ASSERT_EQ(driver->createBuffers(requests.data(), 2, PreferredSize(driver.get()), &callbacks), ASE_OK);
        // The rate reported to the host and the rate sent to the kernel must agree, so the stream
        // request made by createBuffers() is checked as well as getSampleRate().
        StreamRequest request;
        ASSERT_TRUE(LastCreateStream(&request));
        EXPECT_EQ(request.rate, static_cast<uint32_t>(c.rate));
        EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
    }
}

// Stands in the canSampleRate slot of a driver's IASIO table: thiscall, the object in ECX.
int accept_calls = 0;
double accept_last = 0;
ASIOError __thiscall AcceptEveryRate(IASIO*, ASIOSampleRate rate) {
    ++accept_calls;
    accept_last = rate;
    return ASE_OK;
}

TEST_F(Queries, SetSampleRateAsksCanSampleRateThroughTheInterface) {
    DriverPtr driver = Initialized(1u << 6);
    ASSERT_TRUE(driver);

    // A copy of the object's IASIO table whose canSampleRate slot accepts every rate.
    void** const original = *reinterpret_cast<void***>(driver.get());
    // Objects of one class share their table of virtual functions. Patching a copy and pointing
    // this one object at it leaves every other driver as it was.
    void* table[kIasioSlotCount];
    // The whole table is copied because setSampleRate() below is itself called through the copy,
    // and needs its own slot intact.
    memcpy(table, original, sizeof table);
    table[kSlotCanSampleRate] = reinterpret_cast<void*>(&AcceptEveryRate);
    *reinterpret_cast<void***>(driver.get()) = table;

    // 12000 is neither in the rate table nor in the mask, so success can only come from the
    // replaced slot. The result is kept and checked after the original table is back, because the
    // object must not be left pointing at a local array when the test ends.
    const ASIOError result = driver->setSampleRate(12000.0);
    *reinterpret_cast<void***>(driver.get()) = original;
    EXPECT_EQ(result, ASE_OK);
    EXPECT_EQ(accept_calls, 1);
    EXPECT_EQ(accept_last, 12000.0);
    ASIOSampleRate rate = 0;
    EXPECT_EQ(driver->getSampleRate(&rate), ASE_OK);
    EXPECT_EQ(rate, 12000.0);
}

TEST_F(Queries, GetBufferSizeSkipsNullPointers) {
    DriverPtr driver = Initialized(kAllRates);
    ASSERT_TRUE(driver);
    // The minimum, maximum, preferred size and granularity at 44100, in the order of the
    // arguments.
    const long expected[4] = {89, 6614, 2205, 1};
    for (int skipped = 0; skipped < 4; ++skipped) {
        SCOPED_TRACE(skipped);
        // -7 is none of the expected values, so an entry that still holds it was not written. Each
        // pass leaves out one pointer and requires the other three to be filled.
        long values[4] = {-7, -7, -7, -7};
        long* pointers[4] = {&values[0], &values[1], &values[2], &values[3]};
        pointers[skipped] = nullptr;
        EXPECT_EQ(driver->getBufferSize(pointers[0], pointers[1], pointers[2], pointers[3]), ASE_OK);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(values[i], i == skipped ? -7 : expected[i]) << i;
    }
    EXPECT_EQ(driver->getBufferSize(nullptr, nullptr, nullptr, nullptr), ASE_OK);
}

TEST_F(Queries, ChannelInfoBoundariesNamesAndTypes) {
    // The two counts differ so that a check against the wrong direction shows: channel 3 is valid
    // as an input but must be refused as an output.
    DriverPtr driver = Initialized(kAllRates, 4, 2);
    ASSERT_TRUE(driver);
    const struct {
        long channel;
        ASIOBool is_input;
        const char* name;  // null: refused
    } cases[] = {
        {-1, 1, nullptr},
        {0, 1, "TWHDA Input Channel #0"},
        {3, 1, "TWHDA Input Channel #3"},
        {4, 1, nullptr},
        {0, 7, "TWHDA Input Channel #0"},  // any nonzero isInput asks for an input
        {-1, 0, nullptr},
        {0, 0, "TWHDA Output Channel #0"},
        {1, 0, "TWHDA Output Channel #1"},
        {2, 0, nullptr},
        {3, 0, nullptr},
        {0x7FFFFFFF, 1, nullptr},
        {-0x7FFFFFFF - 1, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.channel) + (c.is_input ? " in" : " out"));
        ASIOChannelInfo info;
        // A field the driver forgets to write keeps this pattern instead of a zero that could pass
        // for an answer.
        memset(&info, 0xA5, sizeof info);
        info.channel = c.channel;
        info.isInput = c.is_input;
        // Taken after the request fields are set, so that the comparison of a refused record
        // covers those fields too.
        ASIOChannelInfo untouched = info;
        driver->outputReady();
        const ASIOError result = driver->getChannelInfo(&info);
        if (!c.name) {
            EXPECT_EQ(result, ASE_InvalidParameter);
            EXPECT_EQ(ErrorMessage(driver.get()), "ASIO getChannelInfo() failure: invalid channel number");
            EXPECT_EQ(memcmp(&info, &untouched, sizeof info), 0) << "a refused record is not written";
            continue;
        }
        EXPECT_EQ(result, ASE_OK);
        EXPECT_EQ(info.channel, c.channel);
        // The host's value comes back as it was given: the case with 7 expects 7, not ASIOTrue.
        EXPECT_EQ(info.isInput, c.is_input);
        // No buffers have been created, so no channel is active yet.
        EXPECT_EQ(info.isActive, ASIOFalse);
        EXPECT_EQ(info.channelGroup, 0);
        EXPECT_EQ(info.type, ASIOSTInt32LSB);
        EXPECT_STREQ(info.name, c.name);
        EXPECT_EQ(ErrorMessage(driver.get()),
                  "ASIO outputReady() failure: this method is meaningless in the Windows environment");
    }
}

TEST_F(Queries, ChannelInfoNamesTheLastOfThirtyTwo) {
    DriverPtr driver = Initialized(kAllRates, 32, 32);
    ASSERT_TRUE(driver);
    ASIOChannelInfo info = {};
    info.channel = 31;
    info.isInput = ASIOFalse;
    ASSERT_EQ(driver->getChannelInfo(&info), ASE_OK);
    EXPECT_STREQ(info.name, "TWHDA Output Channel #31");
    // Channels count from zero, so the count itself is the first number out of range.
    info.channel = 32;
    EXPECT_EQ(driver->getChannelInfo(&info), ASE_InvalidParameter);
}

TEST_F(Queries, OneInternalClock) {
    DriverPtr driver = Initialized(kAllRates);
    ASSERT_TRUE(driver);
    ASIOClockSource clocks[2];
    memset(clocks, 0xA5, sizeof clocks);
    // A copy of the second entry, compared at the end to prove that the driver writes one entry
    // and nothing behind it.
    const ASIOClockSource second = clocks[1];
    long count = 0;  // not read: one entry is written whatever it holds
    EXPECT_EQ(driver->getClockSources(clocks, &count), ASE_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(clocks[0].index, 0);
    EXPECT_EQ(clocks[0].associatedChannel, -1);
    EXPECT_EQ(clocks[0].associatedGroup, -1);
    EXPECT_EQ(clocks[0].isCurrentSource, ASIOTrue);
    EXPECT_STREQ(clocks[0].name, "Internal");
    EXPECT_EQ(memcmp(&clocks[1], &second, sizeof second), 0);

    EXPECT_EQ(driver->setClockSource(0), ASE_OK);
    for (long reference : {1L, -1L, 0x7FFFFFFFL}) {
        SCOPED_TRACE(reference);
        driver->outputReady();
        EXPECT_EQ(driver->setClockSource(reference), ASE_NotPresent);
        EXPECT_EQ(ErrorMessage(driver.get()), "ASIO setClockSource() failure: specified clock source not available");
    }
}

TEST_F(Queries, NullPointersFromTheHost) {
    DriverPtr driver = Initialized(kAllRates);
    ASSERT_TRUE(driver);
    long value = 0;
    ASIOClockSource clock;
    // One pointer is null at a time, so a check that looked at only one of the two would fail
    // here. getBufferSize() differs: it skips null pointers and succeeds.
    EXPECT_EQ(driver->getChannels(nullptr, &value), ASE_InvalidParameter);
    EXPECT_EQ(driver->getChannels(&value, nullptr), ASE_InvalidParameter);
    EXPECT_EQ(driver->getLatencies(nullptr, &value), ASE_InvalidParameter);
    EXPECT_EQ(driver->getLatencies(&value, nullptr), ASE_InvalidParameter);
    EXPECT_EQ(driver->getSampleRate(nullptr), ASE_InvalidParameter);
    EXPECT_EQ(driver->getClockSources(nullptr, &value), ASE_InvalidParameter);
    EXPECT_EQ(driver->getClockSources(&clock, nullptr), ASE_InvalidParameter);
    EXPECT_EQ(driver->getChannelInfo(nullptr), ASE_InvalidParameter);
    EXPECT_EQ(ErrorMessage(driver.get()), "ASIO getChannelInfo() failure: null pointer");
    // These two return nothing, so the check is that the calls come back without touching the null
    // pointer.
    driver->getDriverName(nullptr);
    driver->getErrorMessage(nullptr);

    // Before init the state is tested first.
    DriverPtr loaded = CreateDriver();
    ASSERT_TRUE(loaded);
    // The same null pointers that give ASE_InvalidParameter after init() must give ASE_NotPresent
    // here.
    EXPECT_EQ(loaded->getChannels(nullptr, nullptr), ASE_NotPresent);
    loaded->getDriverName(nullptr);
    loaded->getErrorMessage(nullptr);
}

}  // namespace
