// A latency saved by the control panel reaches a running host: the panel broadcasts its
// message, and a driver whose preferred buffer size changes by it asks its host to reset, if
// the host supports that request. The request comes on a thread of its own that nothing waits
// for, so a host may act on it at once with any call. The suite writes the latency setting, so
// it runs alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <string>

#include "common/buffer_sizes.h"
#include "common/settings.h"
#include "sim/twhdsim.h"
#include "tests/support/driver_module.h"
#include "tests/support/host_recorder.h"
#include "tests/support/power_windows.h"
#include "tests/support/settings_values.h"
#include "tests/support/stream_setup.h"
#include "tests/support/wait_until.h"
#include "tests/support/watchdog.h"

namespace {

constexpr DWORD kWaitMs = 5000;
// Long enough for a request that is not coming to have come.
constexpr DWORD kQuietMs = 300;

class ResetRequest : public StreamTest<> {
protected:
    ResetRequest() : StreamTest(TWSIM_PACING_FAST, StreamHost::kTimeInfo) {}

    // What the control panel does after it has saved a latency.
    static void PanelSaves(DWORD latency_us) {
        WriteSettingDword(HKEY_CURRENT_USER, kPreferredLatencyValue, latency_us);
        SendMessageTimeoutA(HWND_BROADCAST, RegisterWindowMessageA(kLatencyChangedMessage), 0, 0, SMTO_ABORTIFHUNG,
                            5000, nullptr);
    }
    static size_t ResetRequests() {
        size_t count = 0;
        for (const MessageRecord& message : TheHost().Messages()) count += message.selector == kAsioResetRequest;
        return count;
    }
    // The count the host has reached once every request under way has come.
    static size_t SettledResetRequests(size_t expected) {
        WaitUntil([&] { return ResetRequests() >= expected; }, kWaitMs);
        Sleep(kQuietMs);
        return ResetRequests();
    }
    // A driver streaming one input and one output at the size `latency_us` gives, with a host
    // that supports the request.
    DriverPtr StreamingAt(DWORD latency_us) {
        TheHost().Answer(kAsioResetRequest, 1);
        callbacks = TheHost().Callbacks(true);
        WriteSettingDword(HKEY_CURRENT_USER, kPreferredLatencyValue, latency_us);
        DriverPtr driver = PreparedDriver({0}, {0}, ComputeSizes(44100, 1, latency_us).preferred);
        if (!driver || !WaitForWindow(driver.get()) || driver->start() != ASE_OK) return nullptr;
        return driver;
    }

    Watchdog watchdog;
    ScopedSettings settings;
};

TEST_F(ResetRequest, OnlyWhenThePreferredSizeChanges) {
    const struct {
        const char* what;
        bool host_supports;
        DWORD first;   // the latency when the buffers are created
        DWORD second;  // the latency the panel saves
        size_t requests;
    } cases[] = {
        {"a new preferred size", true, 50000, 10000, 1},
        {"the same preferred size", true, 50000, 50010, 0},
        {"the same latency saved again", true, 20000, 20000, 0},
        {"a host without the request", false, 50000, 10000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetHost();
        if (c.host_supports) TheHost().Answer(kAsioResetRequest, 1);
        callbacks = TheHost().Callbacks(true);
        WriteSettingDword(HKEY_CURRENT_USER, kPreferredLatencyValue, c.first);
        DriverPtr driver = PreparedDriver({0}, {0}, ComputeSizes(44100, 1, c.first).preferred);
        ASSERT_TRUE(driver);
        ASSERT_NE(WaitForWindow(driver.get()), nullptr);
        ASSERT_EQ(driver->start(), ASE_OK);
        PanelSaves(c.second);
        EXPECT_EQ(SettledResetRequests(c.requests), c.requests);
        PanelSaves(c.second);
        EXPECT_EQ(SettledResetRequests(c.requests), c.requests) << "a second save of the same value asks nothing more";
        EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
    }
}

TEST_F(ResetRequest, NoneOnceTheBuffersAreGone) {
    TheHost().Answer(kAsioResetRequest, 1);
    callbacks = TheHost().Callbacks(true);
    DriverPtr driver = PreparedDriver({0}, {0}, 2205);
    ASSERT_TRUE(driver);
    ASSERT_NE(WaitForWindow(driver.get()), nullptr);
    ASSERT_EQ(driver->disposeBuffers(), ASE_OK);
    PanelSaves(10000);
    EXPECT_EQ(SettledResetRequests(0), 0u);
}

// A host that resets at once, inside asioMessage: stop, dispose, buffers of the new size,
// start, as from any thread of its own. The new stream then runs.
TEST_F(ResetRequest, AHostThatResetsAtOnce) {
    DriverPtr driver = StreamingAt(50000);
    ASSERT_TRUE(driver);
    const long new_size = ComputeSizes(44100, 1, 10000).preferred;
    ASIOError results[4] = {ASE_NotPresent, ASE_NotPresent, ASE_NotPresent, ASE_NotPresent};
    long preferred = 0;
    std::atomic<bool> handled{false};
    TheHost().on_message = [&](long selector) {
        if (selector != kAsioResetRequest) return;
        long minimum, maximum, granularity;
        results[0] = driver->stop();
        results[1] = driver->disposeBuffers();
        driver->getBufferSize(&minimum, &maximum, &preferred, &granularity);
        results[2] = CreateBuffers(driver.get(), {0}, {0}, preferred);
        results[3] = driver->start();
        handled = true;
    };
    PanelSaves(10000);
    ASSERT_TRUE(WaitUntil([&] { return handled.load(); }, kWaitMs));
    for (ASIOError result : results) EXPECT_EQ(result, ASE_OK);
    EXPECT_EQ(preferred, new_size);
    const size_t before = TheHost().Switches().size();
    EXPECT_TRUE(TheHost().WaitForSwitches(before + 10, kWaitMs)) << "the new stream runs";
    EXPECT_EQ(driver->stop(), ASE_OK);
    TheHost().on_message = nullptr;
}

// The request holds the object: a last Release from inside it tears the driver down once the
// request has returned, and leaves nothing behind.
TEST_F(ResetRequest, LastReleaseInsideTheRequest) {
    const Leftovers before = Leftovers::Now();
    IASIO* raw = StreamingAt(50000).release();
    ASSERT_TRUE(raw);
    std::atomic<bool> released{false};
    TheHost().on_message = [&](long selector) {
        if (selector != kAsioResetRequest) return;
        raw->Release();
        released = true;
    };
    PanelSaves(20000);
    ASSERT_TRUE(WaitUntil([&] { return released.load(); }, kWaitMs));
    const size_t switches = TheHost().Switches().size();
    EXPECT_TRUE(WaitUntil([&] { return Leftovers::Now() == before; }, kWaitMs))
        << "left behind: " << ::testing::PrintToString(Leftovers::Now()) << " against "
        << ::testing::PrintToString(before);
    EXPECT_EQ(TheHost().Switches().size(), switches) << "a switch after the last Release returned";
    TheHost().on_message = nullptr;
}

// A host that answers the request's first question slowly while another of its threads disposes
// the buffers or makes the last Release: that call returns a result, and the request itself is
// not sent through the buffers' vector once they are gone, nor once that Release has returned.
TEST_F(ResetRequest, SlowAnswerWhileAnotherThreadDisposesOrReleases) {
    for (bool release : {false, true}) {
        SCOPED_TRACE(release ? "release" : "dispose");
        ResetHost();
        const Leftovers before = Leftovers::Now();
        IASIO* raw = StreamingAt(50000).release();
        ASSERT_TRUE(raw);
        std::atomic<bool> answering{false};
        TheHost().on_question = [&](long selector) {
            if (selector != kAsioResetRequest) return;
            answering = true;
            Sleep(300);
        };
        PanelSaves(10000);
        ASSERT_TRUE(WaitUntil([&] { return answering.load(); }, kWaitMs));
        if (release) {
            raw->Release();
        } else {
            EXPECT_EQ(raw->stop(), ASE_OK);
            EXPECT_EQ(raw->disposeBuffers(), ASE_OK);
        }
        const size_t calls = TheHost().Calls();
        Sleep(300 + kQuietMs);
        EXPECT_EQ(TheHost().Calls(), calls) << "a call into the host after it returned";
        EXPECT_EQ(ResetRequests(), 0u);
        TheHost().on_question = nullptr;
        if (!release) raw->Release();
        EXPECT_TRUE(WaitUntil([&] { return Leftovers::Now() == before; }, kWaitMs))
            << "left behind: " << ::testing::PrintToString(Leftovers::Now()) << " against "
            << ::testing::PrintToString(before);
    }
}

// A handler that stops while another host thread keeps asking questions: the questions answer
// throughout, and the host's next calls from its own thread return.
TEST_F(ResetRequest, StopInsideTheRequestWhileAnotherThreadQueries) {
    DriverPtr driver = StreamingAt(50000);
    ASSERT_TRUE(driver);
    std::atomic<bool> handled{false};
    std::atomic<ASIOError> stopped{ASE_NotPresent};
    TheHost().on_message = [&](long selector) {
        if (selector != kAsioResetRequest) return;
        stopped = driver->stop();
        handled = true;
    };
    std::atomic<bool> querying{true};
    std::atomic<long> answers{0};
    std::thread questions([&] {
        while (querying) {
            long inputs = 0, outputs = 0;
            if (driver->getChannels(&inputs, &outputs) == ASE_OK) ++answers;
        }
    });
    PanelSaves(10000);
    ASSERT_TRUE(WaitUntil([&] { return handled.load(); }, kWaitMs));
    const long answered = answers;
    EXPECT_TRUE(WaitUntil([&] { return answers > answered + 100; }, kWaitMs)) << "the questions stopped being answered";
    querying = false;
    questions.join();
    EXPECT_EQ(stopped, ASE_OK);
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
    TheHost().on_message = nullptr;
}

// A handler during a power suspension: its stop waits for the resume like any stop from a host
// thread, and the window keeps taking power messages meanwhile.
TEST_F(ResetRequest, InsideTheRequestDuringASuspension) {
    DriverPtr driver = StreamingAt(50000);
    ASSERT_TRUE(driver);
    const HWND window = WaitForWindow(driver.get());
    ASSERT_NE(window, nullptr);
    std::atomic<bool> handled{false};
    ASIOError results[2] = {ASE_NotPresent, ASE_NotPresent};
    TheHost().on_message = [&](long selector) {
        if (selector != kAsioResetRequest) return;
        results[0] = driver->stop();
        results[1] = driver->disposeBuffers();
        handled = true;
    };
    SendMessageA(window, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
    PanelSaves(10000);
    Sleep(kQuietMs);
    EXPECT_FALSE(handled) << "the handler's stop did not wait for the resume";
    SendMessageA(window, WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0);
    ASSERT_TRUE(WaitUntil([&] { return handled.load(); }, kWaitMs));
    EXPECT_EQ(results[0], ASE_OK);
    EXPECT_EQ(results[1], ASE_OK);
    TheHost().on_message = nullptr;
}

// A second request while the host is still inside the first (a handler that runs a modal loop,
// say): it comes once the first has returned, and the first handler's calls are served as
// always.
TEST_F(ResetRequest, ASecondRequestWhileTheFirstIsHandled) {
    DriverPtr driver = StreamingAt(50000);
    ASSERT_TRUE(driver);
    std::atomic<int> handlers_inside{0};
    std::atomic<int> most_inside{0};
    std::atomic<int> handled{0};
    ASIOError stopped = ASE_NotPresent;
    TheHost().on_message = [&](long selector) {
        if (selector != kAsioResetRequest) return;
        most_inside = std::max(most_inside.load(), ++handlers_inside);
        if (handled == 0) {
            PanelSaves(20000);
            Sleep(kQuietMs);
            stopped = driver->stop();
        }
        --handlers_inside;
        ++handled;
    };
    PanelSaves(10000);
    ASSERT_TRUE(WaitUntil([&] { return handled == 2; }, kWaitMs));
    Sleep(kQuietMs);
    EXPECT_EQ(handled, 2);
    EXPECT_EQ(most_inside, 1) << "two requests inside the host at once";
    EXPECT_EQ(stopped, ASE_OK);
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
    TheHost().on_message = nullptr;
}

}  // namespace
