// Everything at once, for several seconds: host threads racing the control calls, power
// broadcasts, latency broadcasts answered by a host that resets at once, calls from inside the
// switch and kernel refusals. Every call returns, no two switches are ever in the host, and the
// driver still streams and leaves nothing behind. The suite writes the latency setting, so it
// runs alone.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "common/settings.h"
#include "sim/twhdsim.h"
#include "tests/support/driver_module.h"
#include "tests/support/host_recorder.h"
#include "tests/support/power_windows.h"
#include "tests/support/settings_values.h"
#include "tests/support/stream_setup.h"
#include "tests/support/thread_origins.h"
#include "tests/support/wait_until.h"
#include "tests/support/watchdog.h"

namespace {

constexpr long kSize = 128;
constexpr DWORD kStormMs = 6000;
constexpr DWORD kWaitMs = 5000;

class Storm : public StreamTest<> {
protected:
    Storm() : StreamTest(TWSIM_PACING_FAST, StreamHost::kTimeInfo) {}
    Watchdog watchdog{120000};
    ScopedSettings settings;
};

TEST_F(Storm, EverythingAtOnce) {
    // What the system keeps from first calls is made before the count, and so is the thread with
    // which gtest watches this one from its first assertion result on, for as long as it lives:
    // otherwise any failure on the way would also show as a thread left behind.
    CreateInitializedDriver()->controlPanel();
    SUCCEED();
    const Leftovers before = Leftovers::Now();
    const std::set<DWORD> threads_before = ThreadIds();
    DriverPtr driver = CreateInitializedDriver();
    ASSERT_TRUE(driver);
    TheHost().Answer(kAsioResetRequest, 1);
    callbacks = TheHost().Callbacks(true);

    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<long> switches_seen{0};
    TheHost().on_switch = [&](long) {
        if (++inside > 1) ++overlaps;
        ASIOSamples position;
        ASIOTimeStamp stamp;
        driver->getSamplePosition(&position, &stamp);
        if (++switches_seen % 97 == 0) driver->stop();
        --inside;
    };
    std::atomic<int> resetting{0};
    TheHost().on_message = [&](long selector) {
        if (selector != kAsioResetRequest) return;
        ++resetting;
        driver->stop();
        driver->disposeBuffers();
        --resetting;
    };

    std::atomic<bool> storming{true};
    std::atomic<bool> injecting{true};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(77 + t);
            std::vector<ASIOBufferInfo> requests = BufferRequests({0, 1}, {0, 1, 2});
            while (storming) {
                long a, b, c, d;
                switch (random() % 8) {
                case 0: driver->start(); break;
                case 1: driver->stop(); break;
                case 2:
                    driver->createBuffers(requests.data(), static_cast<long>(requests.size()), kSize, &callbacks);
                    break;
                case 3: driver->disposeBuffers(); break;
                case 4: driver->setSampleRate(random() % 2 ? 44100.0 : 48000.0); break;
                case 5: driver->getBufferSize(&a, &b, &c, &d); break;
                case 6: driver->getLatencies(&a, &b); break;
                default: driver->getChannels(&a, &b); break;
                }
            }
        });
    }
    threads.emplace_back([&] {
        const DWORD latencies[] = {10000, 20000, 50000};
        for (int k = 0; storming; ++k) {
            WriteSettingDword(HKEY_CURRENT_USER, kPreferredLatencyValue, latencies[k % 3]);
            SendMessageTimeoutA(HWND_BROADCAST, RegisterWindowMessageA(kLatencyChangedMessage), 0, 0,
                                SMTO_ABORTIFHUNG, 5000, nullptr);
            Sleep(20);
        }
    });
    threads.emplace_back([&] {
        const char* refusable[] = {"IOCTL_ASIO_STOP", "IOCTL_ASIO_START", "IOCTL_ASIO_DESTROY_STREAM",
                                   "IOCTL_ASIO_WAIT_BUFFER"};
        // Each refuses the next request of its kind; they stop a second before the storm.
        for (int k = 0; injecting; ++k) {
            TwSimInjectFailure(refusable[k % 4], 1, ERROR_GEN_FAILURE);
            Sleep(50);
        }
    });
    {
        RandomBroadcasts broadcasts;
        Sleep(kStormMs - 1000);
        injecting = false;
        Sleep(1000);
        storming = false;
        for (std::thread& thread : threads) thread.join();
    }

    // The storm is over: the driver still makes buffers, streams and stops, unless a refused
    // rebuild of its stream in a rate change has left it unusable, which only a new one mends.
    // With the buffers gone no request can begin; the one under way ends before its handler goes.
    driver->stop();
    driver->disposeBuffers();
    ASSERT_TRUE(WaitUntil([&] { return resetting == 0; }, kWaitMs)) << "a reset request never returned";
    TheHost().on_message = nullptr;
    long inputs = 0, outputs = 0;
    if (driver->getChannels(&inputs, &outputs) != ASE_OK) {
        EXPECT_EQ(driver->init(nullptr), ASIOFalse);
        EXPECT_EQ(ErrorMessage(driver.get()), "ASIO init() failure: internal state error");
        driver = CreateInitializedDriver();
        ASSERT_TRUE(driver);
    }
    ASSERT_EQ(CreateBuffers(driver.get(), {0}, {0}, kSize), ASE_OK) << ErrorMessage(driver.get());
    // The host now only listens.
    TheHost().on_switch = [&](long) {
        if (++inside > 1) ++overlaps;
        --inside;
    };
    // Refusals the storm left pending are used up by the first tries.
    ASIOError started = ASE_HWMalfunction;
    for (int k = 0; k < 200 && started != ASE_OK; ++k) started = driver->start();
    ASSERT_EQ(started, ASE_OK) << ErrorMessage(driver.get());
    const size_t now = TheHost().Switches().size();
    EXPECT_TRUE(TheHost().WaitForSwitches(now + 20, kWaitMs)) << "no stream after the storm";
    driver->stop();
    EXPECT_EQ(inside, 0) << "stop returned with a switch in the host";
    TheHost().on_switch = nullptr;
    EXPECT_EQ(overlaps, 0) << "two switches in the host at once";
    EXPECT_GT(switches_seen, 0) << "the storm never streamed";

    driver.reset();
    EXPECT_TRUE(WaitUntil([&] { return Leftovers::Now() == before; }, kWaitMs))
        << "left behind: " << ::testing::PrintToString(Leftovers::Now()) << " against "
        << ::testing::PrintToString(before) << "\n" << NewThreads(threads_before);
}

}  // namespace
