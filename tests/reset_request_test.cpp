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

}  // namespace
