// The rules for calls made from inside the driver's calls into the host, and for threads that
// the host's own callbacks wait for (engine/concurrency.md): what is refused and how, that the
// queries never wait, that a last Release from inside any call into the host is deferred and no
// switch comes after it, and that a start never meets a switch still in the host.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/buffer_sizes.h"
#include "sim/twhdsim.h"
#include "tests/support/driver_module.h"
#include "tests/support/host_recorder.h"
#include "tests/support/power_windows.h"
#include "tests/support/stream_setup.h"
#include "tests/support/wait_until.h"
#include "tests/support/watchdog.h"

namespace {

constexpr long kSize = 256;
constexpr DWORD kWaitMs = 5000;
constexpr DWORD kQuietMs = 200;

// The calls into the host that a test can act from.
enum class Inside { kPrimingCall, kSwitch, kCreateBuffersQuestion, kRateChange };

const char* NameOf(Inside inside) {
    switch (inside) {
    case Inside::kPrimingCall: return "priming call";
    case Inside::kSwitch: return "buffer switch";
    case Inside::kCreateBuffersQuestion: return "asioMessage inside createBuffers";
    case Inside::kRateChange: return "sampleRateDidChange";
    }
    return "";
}

// What a refusal from inside that call names it.
std::string CalledFrom(Inside inside) {
    switch (inside) {
    case Inside::kPrimingCall:
    case Inside::kSwitch: return "called from the buffer switch";
    case Inside::kCreateBuffersQuestion: return "called from asioMessage";
    case Inside::kRateChange: return "called from sampleRateDidChange";
    }
    return "";
}

class HostCalls : public StreamTest<> {
protected:
    HostCalls() : StreamTest(TWSIM_PACING_FAST, StreamHost::kTimeInfo) {}
    void SetUp() override {
        StreamTest::SetUp();
        test_thread = GetCurrentThreadId();
    }

    // Runs `action` once from inside the call `inside`, reached by driving `driver` from its
    // initialized state to buffers made. The handlers stay installed: they may only go once no
    // switch can call them (EndActing).
    void ActFrom(Inside inside, IASIO* driver, std::function<void()> action) {
        done = false;
        pending = std::move(action);
        auto once = [this] {
            if (!done.exchange(true)) pending();
        };
        switch (inside) {
        case Inside::kPrimingCall:
            ASSERT_EQ(CreateBuffers(driver, {0}, {0}, kSize), ASE_OK);
            TheHost().on_switch = [=](long) { once(); };
            driver->start();
            break;
        case Inside::kSwitch:
            ASSERT_EQ(CreateBuffers(driver, {0}, {0}, kSize), ASE_OK);
            TheHost().on_switch = [=](long) {
                if (GetCurrentThreadId() != test_thread) once();
            };
            ASSERT_EQ(driver->start(), ASE_OK);
            ASSERT_TRUE(WaitUntil([&] { return done.load(); }, kWaitMs));
            break;
        case Inside::kCreateBuffersQuestion:
            TheHost().on_message = [=](long) { once(); };
            EXPECT_EQ(CreateBuffers(driver, {0}, {0}, kSize), ASE_OK);
            break;
        case Inside::kRateChange:
            ASSERT_EQ(CreateBuffers(driver, {0}, {0}, kSize), ASE_OK);
            TheHost().on_rate_change = [=](double) { once(); };
            ASSERT_EQ(driver->setSampleRate(48000.0), ASE_OK);
            break;
        }
        EXPECT_TRUE(done) << "never inside the " << NameOf(inside);
    }
    // Once the stream is stopped, or the driver gone, the handlers go.
    static void EndActing() {
        TheHost().on_switch = nullptr;
        TheHost().on_message = nullptr;
        TheHost().on_rate_change = nullptr;
    }

    Watchdog watchdog{30000};
    DWORD test_thread = 0;
    std::atomic<bool> done{false};
    std::function<void()> pending;
};

class FromEachHostCall : public HostCalls, public ::testing::WithParamInterface<Inside> {};

// What would wait for the call it is made from, or remake what that call works on, is refused
// with a message that names the call; the driver then goes on as if nothing had been asked.
TEST_P(FromEachHostCall, TeardownAndRemakingAreRefused) {
    DriverPtr driver = CreateInitializedDriver();
    ASSERT_TRUE(driver);
    const Inside inside = GetParam();
    struct Refused {
        const char* operation;
        std::function<ASIOError()> call;
        ASIOError result;
        std::string message;
    };
    std::vector<ASIOBufferInfo> nested_requests = BufferRequests({1}, {1});
    ASIOCallbacks nested_callbacks = TheHost().Callbacks(true);
    const std::vector<Refused> refusals = {
        {"start()", [&] { return driver->start(); }, ASE_InvalidMode, ""},
        {"createBuffers()",
         [&] { return driver->createBuffers(nested_requests.data(), 2, kSize, &nested_callbacks); }, ASE_InvalidMode, ""},
        {"disposeBuffers()", [&] { return driver->disposeBuffers(); }, ASE_InvalidMode, ""},
        {"SetIoFormat", [&] { return SetIoFormat(driver.get(), kASIODSDFormat); }, ASE_InvalidMode, ""},
    };
    std::vector<ASIOError> results;
    std::vector<std::string> messages;
    ActFrom(inside, driver.get(), [&] {
        for (const Refused& refused : refusals) {
            results.push_back(refused.call());
            messages.push_back(ErrorMessage(driver.get()));
        }
    });
    driver->stop();
    EndActing();
    ASSERT_EQ(results.size(), refusals.size());
    for (size_t k = 0; k < refusals.size(); ++k) {
        SCOPED_TRACE(refusals[k].operation);
        EXPECT_EQ(results[k], ASE_InvalidMode);
        EXPECT_EQ(messages[k], std::string("ASIO ") + refusals[k].operation + " failure: " + CalledFrom(inside));
    }

    // Nothing was changed: the buffers made are the ones in use, and they stream.
    ASIOIoFormat format = {};
    EXPECT_EQ(driver->future(kAsioGetIoFormat, &format), ASE_SUCCESS);
    EXPECT_EQ(format.FormatType, kASIOPCMFormat);
    ASIOChannelInfo info = {};
    info.channel = 1;
    info.isInput = ASIOTrue;
    ASSERT_EQ(driver->getChannelInfo(&info), ASE_OK);
    EXPECT_EQ(info.isActive, ASIOFalse) << "the nested createBuffers made buffers";
    const size_t before = TheHost().Switches().size();
    ASSERT_EQ(driver->start(), ASE_OK);
    EXPECT_TRUE(TheHost().WaitForSwitches(before + 10, kWaitMs));
    EXPECT_EQ(driver->stop(), ASE_OK);
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
}

// A rate change from inside the buffer switch is refused as one while running; from the other
// two calls it would remake the stream they work on.
TEST_P(FromEachHostCall, RateChangeIsRefused) {
    DriverPtr driver = CreateInitializedDriver();
    ASSERT_TRUE(driver);
    const Inside inside = GetParam();
    const double other_rate = inside == Inside::kRateChange ? 96000.0 : 48000.0;
    ASIOError result = ASE_OK;
    std::string message;
    ActFrom(inside, driver.get(), [&] {
        result = driver->setSampleRate(other_rate);
        message = ErrorMessage(driver.get());
    });
    driver->stop();
    EndActing();
    EXPECT_EQ(result, ASE_InvalidMode);
    const bool running = inside == Inside::kPrimingCall || inside == Inside::kSwitch;
    EXPECT_EQ(message, running ? std::string("ASIO setSampleRate() failure: can't change rates while running")
                               : "ASIO setSampleRate() failure: " + CalledFrom(inside));
    ASIOSampleRate rate = 0;
    ASSERT_EQ(driver->getSampleRate(&rate), ASE_OK);
    EXPECT_NE(rate, other_rate);
}

// The host lets go of the driver from inside the call: the call returns, the driver goes once
// the outermost call has returned, and no switch reaches the host after the Release.
TEST_P(FromEachHostCall, LastRelease) {
    const Leftovers before = Leftovers::Now();
    IASIO* raw = CreateInitializedDriver().release();
    ASSERT_TRUE(raw);
    size_t switches_at_release = 0;
    ActFrom(GetParam(), raw, [&] {
        switches_at_release = TheHost().Switches().size();
        raw->Release();
    });
    EXPECT_TRUE(WaitUntil([&] { return Leftovers::Now() == before; }, kWaitMs))
        << "left behind: " << ::testing::PrintToString(Leftovers::Now()) << " against "
        << ::testing::PrintToString(before);
    EXPECT_EQ(TheHost().Switches().size(), switches_at_release) << "a switch after the last Release";
    EndActing();
}

INSTANTIATE_TEST_SUITE_P(Calls, FromEachHostCall,
                         ::testing::Values(Inside::kPrimingCall, Inside::kSwitch, Inside::kCreateBuffersQuestion,
                                           Inside::kRateChange),
                         [](const ::testing::TestParamInfo<Inside>& info) {
                             switch (info.param) {
                             case Inside::kPrimingCall: return "PrimingCall";
                             case Inside::kSwitch: return "Switch";
                             case Inside::kCreateBuffersQuestion: return "CreateBuffersQuestion";
                             case Inside::kRateChange: return "RateChange";
                             }
                             return "";
                         });

// Both priming calls: after a Release in the first, the second is not made.
TEST_F(HostCalls, NoSecondPrimingCallAfterALastRelease) {
    IASIO* raw = CreateInitializedDriver().release();
    ASSERT_TRUE(raw);
    ASSERT_EQ(CreateBuffers(raw, {0}, {0}, kSize), ASE_OK);
    TheHost().on_switch = [&](long) {
        if (TheHost().Switches().size() == 1) raw->Release();
    };
    raw->start();
    EXPECT_EQ(TheHost().Switches().size(), 1u);
    TheHost().on_switch = nullptr;
}

// The host's own callback waits for a worker thread of the host's that asks the driver its
// questions: every question answers, in a priming call and in a switch of the callback thread.
TEST_F(HostCalls, QueriesFromAWorkerThatTheCallbackWaitsFor) {
    DriverPtr driver = PreparedDriver({0}, {0, 1}, kSize);
    ASSERT_TRUE(driver);
    std::atomic<int> asked{0};
    std::atomic<bool> all_ok{true};
    auto ask_from_a_worker = [&] {
        std::thread worker([&] {
            long a = 0, b = 0, c = 0, d = 0;
            ASIOSampleRate rate = 0;
            ASIOClockSource clock = {};
            ASIOChannelInfo info = {};
            ASIOSamples position;
            ASIOTimeStamp stamp;
            char message[128];
            const ASIOError results[] = {driver->getChannels(&a, &b),       driver->getLatencies(&a, &b),
                                         driver->getBufferSize(&a, &b, &c, &d), driver->canSampleRate(44100.0),
                                         driver->getSampleRate(&rate),      driver->getClockSources(&clock, &a),
                                         driver->getChannelInfo(&info),     driver->getSamplePosition(&position, &stamp)};
            for (ASIOError result : results) all_ok = all_ok && result == ASE_OK;
            driver->getErrorMessage(message);
            driver->getDriverName(message);
            driver->getDriverVersion();
        });
        worker.join();
        ++asked;
    };
    TheHost().on_switch = [&](long) {
        if (asked < 3) ask_from_a_worker();
    };
    ASSERT_EQ(driver->start(), ASE_OK);
    EXPECT_TRUE(WaitUntil([&] { return asked.load() >= 3; }, kWaitMs));
    EXPECT_TRUE(all_ok);
    EXPECT_EQ(driver->stop(), ASE_OK);
    TheHost().on_switch = nullptr;
}

// A suspension holds a start from one host thread until the resume; the questions of another
// answer meanwhile.
TEST_F(HostCalls, QueriesDuringASuspensionWithAStartWaiting) {
    DriverPtr driver = PreparedDriver({0}, {0}, kSize);
    ASSERT_TRUE(driver);
    const HWND window = WaitForWindow(driver.get());
    ASSERT_NE(window, nullptr);
    SendMessageA(window, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
    std::atomic<bool> started{false};
    std::thread starter([&] {
        EXPECT_EQ(driver->start(), ASE_OK);
        started = true;
    });
    Sleep(kQuietMs);
    ASSERT_FALSE(started) << "start did not wait for the resume";
    long a = 0, b = 0, c = 0, d = 0;
    ASIOSampleRate rate = 0;
    ASIOClockSource clock = {};
    ASIOChannelInfo info = {};
    EXPECT_EQ(driver->getChannels(&a, &b), ASE_OK);
    EXPECT_EQ(driver->getLatencies(&a, &b), ASE_OK);
    EXPECT_EQ(driver->getBufferSize(&a, &b, &c, &d), ASE_OK);
    EXPECT_EQ(driver->canSampleRate(44100.0), ASE_OK);
    EXPECT_EQ(driver->getSampleRate(&rate), ASE_OK);
    EXPECT_EQ(driver->getClockSources(&clock, &a), ASE_OK);
    EXPECT_EQ(driver->getChannelInfo(&info), ASE_OK);
    EXPECT_FALSE(started);
    SendMessageA(window, WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0);
    starter.join();
    EXPECT_TRUE(TheHost().WaitForSwitches(10, kWaitMs));
    EXPECT_EQ(driver->stop(), ASE_OK);
}

// One host thread makes and unmakes buffers of two sizes at two rates while another asks: every
// answer belongs to one state of the driver, never half of one and half of the next.
TEST_F(HostCalls, QueriesStayConsistent) {
    DriverPtr driver = CreateInitializedDriver();
    ASSERT_TRUE(driver);
    // The sizes at each of the two rates, as the driver reports them alone.
    BufferSizes sizes[2];
    for (int k : {1, 0}) {
        ASSERT_EQ(driver->setSampleRate(k ? 48000.0 : 44100.0), ASE_OK);
        long minimum, maximum, preferred, granularity;
        ASSERT_EQ(driver->getBufferSize(&minimum, &maximum, &preferred, &granularity), ASE_OK);
        sizes[k] = {minimum, maximum, preferred, granularity};
    }
    long input_latency = 0, output_latency = 0;
    ASSERT_EQ(driver->getLatencies(&input_latency, &output_latency), ASE_OK);
    const std::set<long> latencies = {input_latency, 128, 512};
    std::atomic<bool> changing{true};
    std::thread changer([&] {
        for (int round = 0; changing; ++round) {
            const long size = round % 2 ? 512 : 128;
            if (CreateBuffers(driver.get(), {0, 1}, {0, 1}, size) == ASE_OK) driver->disposeBuffers();
            driver->setSampleRate(round % 2 ? 44100.0 : 48000.0);
        }
    });
    int torn = 0;
    for (const DWORD start = GetTickCount(); GetTickCount() - start < 1000 && torn < 5;) {
        long input = 0, output = 0, minimum = 0, maximum = 0, preferred = 0, granularity = 0;
        ASSERT_EQ(driver->getLatencies(&input, &output), ASE_OK);
        if (input != output || !latencies.count(input)) {
            ADD_FAILURE() << "latencies " << input << " and " << output;
            ++torn;
        }
        ASSERT_EQ(driver->getBufferSize(&minimum, &maximum, &preferred, &granularity), ASE_OK);
        bool one_rate = false;
        for (const BufferSizes& at : sizes)
            one_rate = one_rate || (minimum == at.minimum && maximum == at.maximum && preferred == at.preferred);
        if (!one_rate) {
            ADD_FAILURE() << "sizes " << minimum << ", " << maximum << ", " << preferred;
            ++torn;
        }
    }
    changing = false;
    changer.join();
}

// A host thread starts over and over while the host stops from inside switches and stays in
// them a little: a start never primes while a switch is still in the host, and the first switch
// of the callback thread after each start hands over half 0.
TEST_F(HostCalls, StartNeverMeetsAStoppingSwitch) {
    DriverPtr driver = PreparedDriver({0}, {0}, kSize);
    ASSERT_TRUE(driver);
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> callback_switches{0};
    TheHost().on_switch = [&](long) {
        if (++inside > 1) ++overlaps;
        if (GetCurrentThreadId() != test_thread && ++callback_switches % 4 == 0) {
            driver->stop();
            Sleep(1);
        }
        --inside;
    };
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 1500) driver->start();
    // Stopped or found stopped, no switch is in the host once stop returns.
    driver->stop();
    EXPECT_EQ(inside, 0) << "stop returned with a switch in the host";
    TheHost().on_switch = nullptr;
    EXPECT_EQ(overlaps, 0) << "two switches in the host at once";
    EXPECT_GT(callback_switches, 40);

    // After the two priming calls on this thread, the callback thread begins at half 0.
    const std::vector<SwitchRecord> switches = TheHost().Switches();
    int starts = 0;
    for (size_t k = 2; k < switches.size(); ++k) {
        const bool after_priming = switches[k - 2].thread == test_thread && switches[k - 1].thread == test_thread;
        if (!after_priming || switches[k].thread == test_thread) continue;
        ++starts;
        EXPECT_EQ(switches[k].index, 0) << "switch " << k;
    }
    EXPECT_GT(starts, 5);
}

}  // namespace
