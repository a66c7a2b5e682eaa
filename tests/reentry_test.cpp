// Calls a host makes from inside its own buffer switch, on the callback thread and from the
// priming calls of start: stop returns at once and no further switch reaches the host, the
// teardown calls are refused rather than wait for the thread they run on, the queries answer,
// and the last Release from inside the switch neither hangs nor crashes.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "common/kernel_protocol.h"
#include "sim/twhdsim.h"
#include "tests/support/driver_module.h"
#include "tests/support/host_recorder.h"
#include "tests/support/stream_setup.h"
#include "tests/support/wait_until.h"
#include "tests/support/watchdog.h"

namespace {

constexpr long kSize = 256;
constexpr DWORD kWaitMs = 5000;
constexpr DWORD kQuietMs = 200;

bool KernelStreamRunning() {
    TwSimCounters counters;
    TwSimGetCounters(&counters);
    return counters.running != FALSE;
}

// Both host kinds: bufferSwitch only, and bufferSwitchTimeInfo.
class Reentry : public StreamTest<::testing::TestWithParam<StreamHost>> {
protected:
    Reentry() : StreamTest(TWSIM_PACING_FAST, GetParam()) {}
    void SetUp() override {
        StreamTest::SetUp();
        driver = PreparedDriver({0}, {0, 1}, kSize);
        ASSERT_TRUE(driver);
        test_thread = GetCurrentThreadId();
    }
    void TearDown() override {
        driver.reset();
        StreamTest::TearDown();
    }

    // Runs `call` once from inside a switch of the callback thread, after a few switches, and
    // returns its result once it has run. The handler stays installed, and inert, until the
    // stream has stopped: it may only be replaced while no switch can call it.
    ASIOError FromCallbackThread(std::function<ASIOError()> call) {
        pending_call = std::move(call);
        call_done = false;
        skip = 3;
        TheHost().on_switch = [this](long) {
            if (GetCurrentThreadId() == test_thread || call_done || skip-- > 0) return;
            call_result = pending_call();
            switch_of_call = TheHost().Switches().size();
            call_done = true;
        };
        EXPECT_EQ(driver->start(), ASE_OK);
        EXPECT_TRUE(WaitUntil([&] { return call_done.load(); }, kWaitMs)) << "the call from the switch never returned";
        return call_result;
    }

    // A normal cycle from this thread: start, switches from the callback thread, stop, dispose.
    void ExpectNormalCycle() {
        TheHost().on_switch = nullptr;
        const size_t before = TheHost().Switches().size();
        ASSERT_EQ(driver->start(), ASE_OK);
        EXPECT_TRUE(TheHost().WaitForSwitches(before + 10, kWaitMs));
        EXPECT_EQ(driver->stop(), ASE_OK);
        EXPECT_FALSE(KernelStreamRunning());
        EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
    }

    // No switch reaches the host any more.
    void ExpectNoFurtherSwitch() {
        const size_t held = TheHost().Switches().size();
        Sleep(kQuietMs);
        EXPECT_EQ(TheHost().Switches().size(), held);
    }

    Watchdog watchdog{30000};
    DriverPtr driver;
    DWORD test_thread = 0;
    std::function<ASIOError()> pending_call;
    std::atomic<bool> call_done{false};
    std::atomic<int> skip{0};
    std::atomic<ASIOError> call_result{ASE_OK};
    std::atomic<size_t> switch_of_call{0};
};

TEST_P(Reentry, StopFromTheCallbackThread) {
    EXPECT_EQ(FromCallbackThread([&] { return driver->stop(); }), ASE_OK);
    EXPECT_FALSE(KernelStreamRunning());
    EXPECT_EQ(TheHost().Switches().size(), switch_of_call.load()) << "a switch after the one that stopped";
    ExpectNoFurtherSwitch();
    EXPECT_EQ(driver->stop(), ASE_NotPresent) << "stopped exactly as by a normal stop";
    // Then a start from this thread, and one from another thread, stream again.
    for (bool other_thread : {false, true}) {
        SCOPED_TRACE(other_thread ? "start from another thread" : "start from this thread");
        TheHost().on_switch = nullptr;
        const size_t before = TheHost().Switches().size();
        if (other_thread) {
            std::thread([&] { EXPECT_EQ(driver->start(), ASE_OK); }).join();
        } else {
            EXPECT_EQ(driver->start(), ASE_OK);
        }
        EXPECT_TRUE(TheHost().WaitForSwitches(before + 10, kWaitMs));
        EXPECT_EQ(driver->stop(), ASE_OK);
    }
    ExpectNormalCycle();
}

// A stop from either priming call: start returns, the kernel stream is not left running, and
// the gate stays closed.
TEST_P(Reentry, StopFromAPrimingCall) {
    for (long priming : {0L, 1L}) {
        SCOPED_TRACE("priming call " + std::to_string(priming));
        std::atomic<ASIOError> stop_result{ASE_NotPresent};
        long calls = 0;
        TheHost().on_switch = [&](long) {
            if (GetCurrentThreadId() == test_thread && calls++ == priming) stop_result = driver->stop();
        };
        const size_t before = TheHost().Switches().size();
        EXPECT_EQ(driver->start(), ASE_OK);
        EXPECT_EQ(stop_result, ASE_OK);
        EXPECT_EQ(TheHost().Switches().size(), before + priming + 1) << "no priming call after the stop";
        EXPECT_FALSE(KernelStreamRunning());
        ExpectNoFurtherSwitch();
        EXPECT_EQ(driver->stop(), ASE_NotPresent);
    }
    ExpectNormalCycle();
}

// Calls that would tear down or rebuild the stream under the switch are refused and change
// nothing; start is refused too. The stream goes on.
TEST_P(Reentry, TeardownCallsFromTheSwitchAreRefused) {
    const struct {
        const char* what;
        std::function<ASIOError(IASIO*)> call;
        ASIOError result;
        const char* message;
    } cases[] = {
        {"disposeBuffers", [](IASIO* d) { return d->disposeBuffers(); }, ASE_InvalidMode,
         "ASIO disposeBuffers() failure: called from the buffer switch"},
        {"setSampleRate while running", [](IASIO* d) { return d->setSampleRate(48000.0); }, ASE_InvalidMode,
         "ASIO setSampleRate() failure: can't change rates while running"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FromCallbackThread([&] { return c.call(driver.get()); }), c.result);
        EXPECT_EQ(ErrorMessage(driver.get()), c.message);
        const size_t after_call = TheHost().Switches().size();
        EXPECT_TRUE(TheHost().WaitForSwitches(after_call + 5, kWaitMs)) << "the stream goes on";
        EXPECT_TRUE(KernelStreamRunning());
        EXPECT_EQ(driver->stop(), ASE_OK);
    }
    ExpectNormalCycle();
}

// After a stop from the switch the driver is Prepared: a rate change, a dispose or a start
// from that same switch would rebuild or restart under it, and each is refused.
TEST_P(Reentry, CallsAfterAStopInTheSameSwitchAreRefused) {
    std::string messages[3];
    ASIOError results[3] = {};
    EXPECT_EQ(FromCallbackThread([&] {
                  const ASIOError stopped = driver->stop();
                  results[0] = driver->setSampleRate(48000.0);
                  messages[0] = ErrorMessage(driver.get());
                  results[1] = driver->disposeBuffers();
                  messages[1] = ErrorMessage(driver.get());
                  results[2] = driver->start();
                  messages[2] = ErrorMessage(driver.get());
                  return stopped;
              }),
              ASE_OK);
    EXPECT_EQ(results[0], ASE_InvalidMode);
    EXPECT_EQ(messages[0], "ASIO setSampleRate() failure: called from the buffer switch");
    EXPECT_EQ(results[1], ASE_InvalidMode);
    EXPECT_EQ(messages[1], "ASIO disposeBuffers() failure: called from the buffer switch");
    EXPECT_EQ(results[2], ASE_InvalidMode);
    EXPECT_EQ(messages[2], "ASIO start() failure: called from the buffer switch");
    ASIOSampleRate rate = 0;
    EXPECT_EQ(driver->getSampleRate(&rate), ASE_OK);
    EXPECT_EQ(rate, 44100.0) << "the refused rate change changed nothing";
    ExpectNoFurtherSwitch();
    ExpectNormalCycle();
}

// The queries, the position, outputReady and future answer from inside the switch.
TEST_P(Reentry, QueriesFromTheSwitch) {
    std::vector<ASIOError> results;
    EXPECT_EQ(FromCallbackThread([&] {
                  long a = 0, b = 0, c = 0, d = 0;
                  ASIOSamples position;
                  ASIOTimeStamp stamp;
                  ASIOSampleRate rate;
                  ASIOChannelInfo info = {};
                  ASIOClockSource clock;
                  ASIOInputMonitor monitor = {};
                  monitor.input = -1;
                  monitor.state = ASIOTrue;
                  results = {driver->getChannels(&a, &b),
                             driver->getLatencies(&a, &b),
                             driver->getBufferSize(&a, &b, &c, &d),
                             driver->canSampleRate(44100.0),
                             driver->getSampleRate(&rate),
                             driver->getClockSources(&clock, &a),
                             driver->getSamplePosition(&position, &stamp),
                             driver->getChannelInfo(&info),
                             driver->future(kAsioCanTimeInfo, nullptr),
                             driver->future(kAsioSetInputMonitor, &monitor),
                             driver->future(kAsioEnableTimeCodeRead, nullptr)};
                  return driver->outputReady();
              }),
              ASE_NotPresent);
    const std::vector<ASIOError> expected = {ASE_OK, ASE_OK, ASE_OK, ASE_OK, ASE_OK,    ASE_OK,
                                             ASE_OK, ASE_OK, ASE_SUCCESS, ASE_SUCCESS, ASE_SUCCESS};
    EXPECT_EQ(results, expected);
    EXPECT_EQ(driver->stop(), ASE_OK);
    ExpectNormalCycle();
}

// The host lets go of the driver from inside its callback: the object is torn down once the
// switch has returned, and everything it held goes with it.
TEST_P(Reentry, LastReleaseFromTheSwitch) {
    driver.reset();
    const Leftovers before = Leftovers::Now();
    IASIO* raw = CreateInitializedDriver().release();
    ASSERT_TRUE(raw);
    ASSERT_EQ(CreateBuffers(raw, {0}, {0, 1}, kSize), ASE_OK);
    std::atomic<bool> released{false};
    std::atomic<int> skip{3};
    TheHost().on_switch = [&](long) {
        if (GetCurrentThreadId() == test_thread || released || skip-- > 0) return;
        raw->Release();
        released = true;
    };
    ASSERT_EQ(raw->start(), ASE_OK);
    ASSERT_TRUE(WaitUntil([&] { return released.load(); }, kWaitMs));
    EXPECT_TRUE(WaitUntil([&] { return Leftovers::Now() == before; }, kWaitMs))
        << "left behind: " << ::testing::PrintToString(Leftovers::Now()) << " against "
        << ::testing::PrintToString(before);
    const size_t held = TheHost().Switches().size();
    Sleep(kQuietMs);
    EXPECT_EQ(TheHost().Switches().size(), held) << "a switch after the driver was released";
}

// getErrorMessage hands out one whole, terminated message while the callback thread writes
// others into it.
TEST_P(Reentry, ErrorMessageReadWholeWhileTheSwitchWritesOne) {
    const std::set<std::string> messages = {
        "",
        "ASIO outputReady() failure: this method is meaningless in the Windows environment",
        "ASIO setClockSource() failure: specified clock source not available",
    };
    std::atomic<bool> writing{true};
    long turn = 0;
    TheHost().on_switch = [&](long) {
        if (GetCurrentThreadId() == test_thread || !writing) return;
        for (int i = 0; i < 20; ++i) (turn++ % 2) ? driver->outputReady() : driver->setClockSource(5);
    };
    ASSERT_EQ(driver->start(), ASE_OK);
    int reads = 0;
    for (; reads < 20000; ++reads) {
        char text[256];
        memset(text, 'X', sizeof text);
        driver->getErrorMessage(text);
        const size_t length = strnlen(text, sizeof text);
        ASSERT_LT(length, 128u) << "no terminator within the message buffer";
        ASSERT_EQ(messages.count(text), 1u) << "a spliced message: " << text;
    }
    EXPECT_EQ(driver->stop(), ASE_OK);
    writing = false;
}

INSTANTIATE_TEST_SUITE_P(Hosts, Reentry, ::testing::Values(StreamHost::kPlain, StreamHost::kTimeInfo),
                         [](const ::testing::TestParamInfo<StreamHost>& info) {
                             return info.param == StreamHost::kPlain ? "BufferSwitch" : "BufferSwitchTimeInfo";
                         });

}  // namespace
