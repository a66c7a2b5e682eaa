// setSampleRate once buffers exist: what reaches the kernel driver and the host in Prepared
// and Running, and the Invalid state a failed rebuild leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/kernel_protocol.h"
#include "sim/twhdsim.h"
#include "tests/support/driver_module.h"
#include "tests/support/host_recorder.h"
#include "tests/support/not_initialized.h"
#include "tests/support/stream_setup.h"

namespace {

// Serves as the expected latency too: the Prepared test wants getLatencies to report exactly this
// many samples in each direction after the rebuild.
constexpr long kSize = 512;

class SampleRate : public StreamTest<> {
protected:
    SampleRate() : StreamTest(TWSIM_PACING_MANUAL, StreamHost::kPlain) {}

    // A driver with buffers on input 0 and output 1, created with `callbacks`.
    DriverPtr Prepared() { return PreparedDriver({0}, {1}, kSize); }
};

// The request log of the simulated kernel driver is compared around one setSampleRate call: a
// destroy must come first, then a create whose record matches the original one except for the
// rate.
TEST_F(SampleRate, PreparedRebuildSendsTheSameStreamAtTheNewRate) {
    DriverPtr driver = Prepared();
    ASSERT_TRUE(driver);
    // Requests are numbered from zero, so with a count of 10 the create made by Prepared() is
    // number 9, and the rebuild adds the destroy as 10 and the create as 11.
    const int before = TwSimRequestCount();
    TwSimRequest created;
    ASSERT_TRUE(TwSimGetRequest(before - 1, &created));
    ASSERT_EQ(created.code, IOCTL_ASIO_CREATE_STREAM);

    ASSERT_EQ(driver->setSampleRate(96000.0), ASE_OK);
    ASSERT_EQ(TwSimRequestCount(), before + 2);
    TwSimRequest destroy, create;
    TwSimGetRequest(before, &destroy);
    TwSimGetRequest(before + 1, &create);
    EXPECT_EQ(destroy.code, IOCTL_ASIO_DESTROY_STREAM);
    EXPECT_EQ(destroy.input_size, 0u);
    EXPECT_EQ(destroy.output_size, 0u);
    EXPECT_EQ(create.code, IOCTL_ASIO_CREATE_STREAM);
    EXPECT_EQ(create.input_size, sizeof(StreamRequest));
    EXPECT_EQ(create.output_size, 0u);
    StreamRequest first, second;
    memcpy(&first, created.input, sizeof first);
    memcpy(&second, create.input, sizeof second);
    EXPECT_EQ(second.rate, 96000u);
    // The new rate has been checked by now, so it is overwritten with the old one, and a single
    // memcmp can cover the rest of the record. Doing this before the check above would hide a
    // wrong rate.
    second.rate = first.rate;
    EXPECT_EQ(memcmp(&first, &second, sizeof first), 0) << "only the rate changes";
    EXPECT_EQ(TheHost().RateChanges(), std::vector<double>{96000.0});

    // Still Prepared, buffers and latencies as they were.
    long input_latency = 0, output_latency = 0;
    EXPECT_EQ(driver->getLatencies(&input_latency, &output_latency), ASE_OK);
    EXPECT_EQ(input_latency, kSize);
    EXPECT_EQ(output_latency, kSize);
    ASIOSampleRate rate = 0;
    EXPECT_EQ(driver->getSampleRate(&rate), ASE_OK);
    EXPECT_EQ(rate, 96000.0);
    // Reporting the old latencies does not prove that a stream exists, so the new one is also
    // started and stopped.
    EXPECT_EQ(driver->start(), ASE_OK);
    EXPECT_EQ(driver->stop(), ASE_OK);
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
}

// Three ways a call in Prepared leaves the stream alone. The last is the least obvious: without
// the callback, 48000 is accepted and reported by getSampleRate, yet no rebuild is sent.
TEST_F(SampleRate, PreparedChangesThatSendNothing) {
    const struct Case {
        const char* what;
        bool rate_callback;
        double rate;
        ASIOError expected;
        double reported;  // getSampleRate afterwards
    } cases[] = {
        {"the current rate", true, 44100.0, ASE_OK, 44100.0},
        {"a rate the codec lacks", true, 8000.0, ASE_NoClock, 44100.0},
        {"no sampleRateDidChange", false, 48000.0, ASE_OK, 48000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetHost();
        // Must come before Prepared(), which hands `callbacks` to the driver when it creates the
        // buffers.
        if (!c.rate_callback) callbacks.sampleRateDidChange = nullptr;
        DriverPtr driver = Prepared();
        ASSERT_TRUE(driver);
        // Taken after Prepared(), so the create request for the buffers is not counted against
        // setSampleRate.
        const int before = TwSimRequestCount();
        EXPECT_EQ(driver->setSampleRate(c.rate), c.expected);
        EXPECT_EQ(TwSimRequestCount(), before);
        EXPECT_TRUE(TheHost().RateChanges().empty());
        ASIOSampleRate rate = 0;
        EXPECT_EQ(driver->getSampleRate(&rate), ASE_OK);
        EXPECT_EQ(rate, c.reported);
        EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
    }
}

TEST_F(SampleRate, RunningAcceptsOnlyTheCurrentRate) {
    DriverPtr driver = Prepared();
    ASSERT_TRUE(driver);
    ASSERT_EQ(driver->start(), ASE_OK);
    const int before = TwSimRequestCount();
    // Called for the message it leaves. Finding that same text after the successful setSampleRate
    // shows that success writes no message of its own.
    driver->outputReady();
    EXPECT_EQ(driver->setSampleRate(44100.0), ASE_OK);
    EXPECT_EQ(ErrorMessage(driver.get()),
              "ASIO outputReady() failure: this method is meaningless in the Windows environment");
    for (double rate : {48000.0, 12000.0}) {
        SCOPED_TRACE(rate);
        EXPECT_EQ(driver->setSampleRate(rate), ASE_InvalidMode);
        EXPECT_EQ(ErrorMessage(driver.get()), "ASIO setSampleRate() failure: can't change rates while running");
    }
    EXPECT_EQ(TwSimRequestCount(), before);
    EXPECT_TRUE(TheHost().RateChanges().empty());
    EXPECT_EQ(driver->stop(), ASE_OK);
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
}

// Each case fails one half of the rebuild, the destroy or the create that follows it.
TEST_F(SampleRate, FailedRebuildLeavesTheObjectInvalid) {
    const struct Case {
        const char* request;
        const char* message;
    } cases[] = {
        {"IOCTL_ASIO_DESTROY_STREAM", "ASIO setSampleRate() failure: kernel driver failed to destroy stream"},
        {"IOCTL_ASIO_CREATE_STREAM", "ASIO setSampleRate() failure: kernel driver failed to create stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        ResetCodec();
        ResetHost();
        DriverPtr driver = Prepared();
        ASSERT_TRUE(driver);
        // Armed only once the buffers exist; earlier, the create case would hit the stream made by
        // Prepared() instead of the rebuild.
        TwSimInjectFailure(c.request, 1, ERROR_GEN_FAILURE);
        EXPECT_EQ(driver->setSampleRate(48000.0), ASE_HWMalfunction);
        EXPECT_EQ(ErrorMessage(driver.get()), c.message);
        EXPECT_TRUE(TheHost().RateChanges().empty());
        ExpectNotInitialized(driver.get());

        // init refuses and closes nothing: the release still has the stream to tear down.
        EXPECT_EQ(driver->init(nullptr), ASIOFalse);
        EXPECT_EQ(ErrorMessage(driver.get()), "ASIO init() failure: internal state error");
        TwSimCounters counters;
        TwSimGetCounters(&counters);
        EXPECT_EQ(counters.open_kernel_handles, 1);
        // Released by hand rather than at the end of the scope, so that the kernel handle can be
        // seen to go from one to zero inside the same case.
        driver.reset();
        TwSimGetCounters(&counters);
        EXPECT_EQ(counters.open_kernel_handles, 0);
    }
}

}  // namespace
