// A latency saved by the control panel reaches a running host: the panel broadcasts its
// message, and a driver whose preferred buffer size changes by it asks its host to reset, if
// the host supports that request. The suite writes the latency setting, so it runs alone.
#include <gtest/gtest.h>

#include <string>

#include "engine/buffer_sizes.h"
#include "engine/settings.h"
#include "sim/twhdsim.h"
#include "tests/support/driver_module.h"
#include "tests/support/host_recorder.h"
#include "tests/support/power_windows.h"
#include "tests/support/settings_values.h"
#include "tests/support/stream_setup.h"
#include "tests/support/wait_until.h"
#include "tests/support/watchdog.h"

namespace {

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
        EXPECT_EQ(ResetRequests(), c.requests);
        PanelSaves(c.second);
        EXPECT_EQ(ResetRequests(), c.requests) << "a second save of the same value asks nothing more";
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
    EXPECT_EQ(ResetRequests(), 0u);
}

// A host that acts on the reset request at once, inside asioMessage on the driver's thread:
// what would wait for that thread is refused, a stop works, and a last Release from there
// tears the driver down once the request has returned. Nothing hangs.
TEST_F(ResetRequest, AHostThatResetsAtOnce) {
    Watchdog watchdog;
    TheHost().Answer(kAsioResetRequest, 1);
    callbacks = TheHost().Callbacks(true);
    WriteSettingDword(HKEY_CURRENT_USER, kPreferredLatencyValue, 50000);
    DriverPtr driver = PreparedDriver({0}, {0}, 2205);
    ASSERT_TRUE(driver);
    ASSERT_NE(WaitForWindow(driver.get()), nullptr);
    ASSERT_EQ(driver->start(), ASE_OK);
    ASIOError stopped = ASE_NotPresent, disposed = ASE_OK;
    std::string message;
    TheHost().on_message = [&](long selector) {
        if (selector != kAsioResetRequest) return;
        stopped = driver->stop();
        disposed = driver->disposeBuffers();
        message = ErrorMessage(driver.get());
    };
    PanelSaves(10000);
    EXPECT_EQ(stopped, ASE_OK);
    EXPECT_EQ(disposed, ASE_InvalidMode);
    EXPECT_EQ(message, "ASIO disposeBuffers() failure: called from the reset request");
    TheHost().on_message = nullptr;
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK) << "the host's own thread disposes afterwards";

    // The last reference, let go inside the request.
    const Leftovers before = Leftovers::Now();
    IASIO* raw = driver.release();
    ASSERT_EQ(CreateBuffers(raw, {0}, {0}, ComputeSizes(44100, 1, 10000).preferred), ASE_OK);
    ASSERT_NE(WaitForWindow(raw), nullptr);
    TheHost().on_message = [&](long selector) {
        if (selector == kAsioResetRequest) raw->Release();
    };
    PanelSaves(20000);
    TwSimCounters counters;
    EXPECT_TRUE(WaitUntil(
        [&] {
            TwSimGetCounters(&counters);
            return counters.open_kernel_handles == 0;
        },
        5000))
        << "the driver was not torn down";
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() == before.threads; }, 5000))
        << "both driver threads, and the one that tore it down, end";
    TheHost().on_message = nullptr;
}

}  // namespace
