// A host with several threads calling the control operations at overlapping moments: each
// call is served as if alone or refused with one of its own results, and nothing crashes,
// deadlocks or leaks.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/kernel_protocol.h"
#include "sim/twhdsim.h"
#include "tests/support/driver_module.h"
#include "tests/support/host_recorder.h"
#include "tests/support/stream_setup.h"
#include "tests/support/wait_until.h"
#include "tests/support/watchdog.h"

namespace {

constexpr long kSize = 128;
constexpr int kThreads = 4;
constexpr DWORD kRaceMs = 3000;

class Racing : public StreamTest<> {
protected:
    Racing() : StreamTest(TWSIM_PACING_FAST, StreamHost::kTimeInfo) {}
};

struct Operation {
    const char* name;
    std::function<ASIOError(IASIO*, std::vector<ASIOBufferInfo>&, ASIOCallbacks*)> call;
    std::set<ASIOError> results;  // what the operation may answer, alone, in some state
};

TEST_F(Racing, ControlCallsFromSeveralThreads) {
    Watchdog watchdog;
    // The lock objects the system makes for a contended lock belong to the driver object, so
    // the count is taken around the object's whole life. A first driver primes what the system
    // keeps from first calls (the shell's folder cache, say).
    CreateInitializedDriver()->controlPanel();
    const Leftovers before = Leftovers::Now();
    DriverPtr driver = CreateInitializedDriver();
    ASSERT_TRUE(driver);
    const std::vector<Operation> operations = {
        {"start", [](IASIO* d, auto&, auto*) { return d->start(); }, {ASE_OK, ASE_NotPresent}},
        {"stop", [](IASIO* d, auto&, auto*) { return d->stop(); }, {ASE_OK, ASE_NotPresent}},
        {"createBuffers",
         [](IASIO* d, std::vector<ASIOBufferInfo>& requests, ASIOCallbacks* callbacks) {
             requests = BufferRequests({0, 1}, {0, 1, 2});
             return d->createBuffers(requests.data(), static_cast<long>(requests.size()), kSize, callbacks);
         },
         {ASE_OK, ASE_NotPresent}},
        {"disposeBuffers", [](IASIO* d, auto&, auto*) { return d->disposeBuffers(); }, {ASE_OK, ASE_InvalidMode}},
        {"setSampleRate 48000", [](IASIO* d, auto&, auto*) { return d->setSampleRate(48000.0); },
         {ASE_OK, ASE_InvalidMode}},
        {"setSampleRate 44100", [](IASIO* d, auto&, auto*) { return d->setSampleRate(44100.0); },
         {ASE_OK, ASE_InvalidMode}},
        {"set the PCM format", [](IASIO* d, auto&, auto*) { return SetIoFormat(d, kASIOPCMFormat); },
         {ASE_SUCCESS, ASE_NotPresent}},
        {"time code", [](IASIO* d, auto&, auto*) { return d->future(kAsioEnableTimeCodeRead, nullptr); },
         {ASE_SUCCESS}},
        {"controlPanel", [](IASIO* d, auto&, auto*) { return d->controlPanel(); }, {ASE_OK, ASE_NotPresent}},
        {"getBufferSize",
         [](IASIO* d, auto&, auto*) {
             long a, b, c, g;
             return d->getBufferSize(&a, &b, &c, &g);
         },
         {ASE_OK}},
        {"getChannelInfo",
         [](IASIO* d, auto&, auto*) {
             ASIOChannelInfo info = {};
             info.channel = 1;
             return d->getChannelInfo(&info);
         },
         {ASE_OK}},
        {"getSamplePosition",
         [](IASIO* d, auto&, auto*) {
             ASIOSamples position;
             ASIOTimeStamp stamp;
             return d->getSamplePosition(&position, &stamp);
         },
         {ASE_OK}},
        {"getLatencies",
         [](IASIO* d, auto&, auto*) {
             long in, out;
             return d->getLatencies(&in, &out);
         },
         {ASE_OK}},
    };

    std::atomic<bool> racing{true};
    std::vector<std::string> unexpected[kThreads];
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(1000 + t);
            std::vector<ASIOBufferInfo> requests;
            while (racing) {
                const Operation& operation = operations[random() % operations.size()];
                const ASIOError result = operation.call(driver.get(), requests, &callbacks);
                if (!operation.results.count(result) && unexpected[t].size() < 10)
                    unexpected[t].push_back(std::string(operation.name) + " answered " + std::to_string(result) +
                                            ": " + ErrorMessage(driver.get()));
            }
        });
    }
    Sleep(kRaceMs);
    racing = false;
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t)
        for (const std::string& line : unexpected[t]) ADD_FAILURE() << "thread " << t << ": " << line;

    // The driver still works, and a full dispose leaves nothing behind.
    driver->stop();
    driver->disposeBuffers();
    ASSERT_EQ(CreateBuffers(driver.get(), {0}, {0}, kSize), ASE_OK);
    ASSERT_EQ(driver->start(), ASE_OK);
    const size_t switches = TheHost().Switches().size();
    EXPECT_TRUE(TheHost().WaitForSwitches(switches + 10, 5000));
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
    driver.reset();
    EXPECT_EQ(Leftovers::Now(), before);
}

// A host library that stops from a thread of its own and restarts at once: a start that comes
// while the stop is under way waits for it and then starts, instead of being refused as
// already running. The host sleeps in its callback, so the stop is held waiting for that pass.
TEST_F(Racing, StartFromAnotherThreadWaitsForTheStopUnderWay) {
    Watchdog watchdog;
    DriverPtr driver = PreparedDriver({0}, {0}, kSize);
    ASSERT_TRUE(driver);
    const DWORD test_thread = GetCurrentThreadId();
    std::atomic<bool> sleep_once{false};
    std::atomic<bool> in_callback{false};
    TheHost().on_switch = [&](long) {
        if (GetCurrentThreadId() == test_thread || !sleep_once.exchange(false)) return;
        in_callback = true;
        Sleep(300);
        in_callback = false;
    };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(driver->start(), ASE_OK);
        sleep_once = true;
        ASSERT_TRUE(WaitUntil([&] { return in_callback.load(); }, 5000));
        const int stops = TwSimCountRequests(IOCTL_ASIO_STOP);
        std::atomic<ASIOError> stopped{ASE_NotPresent};
        std::atomic<bool> stop_returned{false};
        std::thread stopper([&] {
            stopped = driver->stop();
            stop_returned = true;
        });
        ASSERT_TRUE(WaitUntil([&] { return TwSimCountRequests(IOCTL_ASIO_STOP) > stops; }, 5000));
        EXPECT_EQ(driver->start(), ASE_OK) << ErrorMessage(driver.get());
        EXPECT_TRUE(stop_returned) << "start ran before the stop under way had ended";
        stopper.join();
        EXPECT_EQ(stopped, ASE_OK);
        const size_t switches = TheHost().Switches().size();
        EXPECT_TRUE(TheHost().WaitForSwitches(switches + 3, 5000)) << "the new start streams";
        ASSERT_EQ(driver->stop(), ASE_OK);
    }
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
}

}  // namespace
