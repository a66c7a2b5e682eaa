// The host tool answers the driver's reset request as hosts do: a latency saved while it
// streams (the setting and the broadcast, sent here as the control panel sends them) makes the
// driver ask, and the host stops, disposes, creates buffers at the new preferred size, starts
// again and goes on. The suite writes the latency setting, so it runs alone.
#include <gtest/gtest.h>

#include <windows.h>
#include <cstdio>
#include <fstream>
#include <string>

#include "common/settings.h"
#include "tests/support/driver_module.h"
#include "tests/support/host_program.h"
#include "tests/support/settings_values.h"
#include "tests/support/started_program.h"
#include "tests/support/watchdog.h"

namespace {

constexpr DWORD kWatchdogMs = 30000;
constexpr DWORD kBroadcastRetryMs = 500;
constexpr DWORD kNewLatencyUs = 10000;

long PreferredSize() {
    DriverPtr driver = CreateInitializedDriver();
    long preferred = 0;
    if (driver) driver->getBufferSize(nullptr, nullptr, &preferred, nullptr);
    return preferred;
}

void PanelSaves(DWORD latency_us) {
    WriteSettingDword(HKEY_CURRENT_USER, kPreferredLatencyValue, latency_us);
    SendMessageTimeoutA(HWND_BROADCAST, RegisterWindowMessageA(kLatencyChangedMessage), 0, 0, SMTO_ABORTIFHUNG, 5000,
                        nullptr);
}

// The sample positions of the CSV's last rows, which step by the buffer size in use.
long LastPositionStep(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    unsigned long long last = 0, step = 0;
    std::getline(file, line);
    while (std::getline(file, line)) {
        unsigned number = 0;
        unsigned long long position = 0;
        if (sscanf(line.c_str(), "%u,%llu,", &number, &position) != 2) return -1;
        step = position - last;
        last = position;
    }
    return static_cast<long>(step);
}

TEST(HostReset, ANewLatencyRestartsTheStreamAtTheNewSize) {
    Watchdog watchdog;
    ScopedSettings settings;
    const long before = PreferredSize();
    WriteSettingDword(HKEY_CURRENT_USER, kPreferredLatencyValue, kNewLatencyUs);
    const long after = PreferredSize();
    ClearSettings();
    ASSERT_GT(before, 0);
    ASSERT_NE(before, after);

    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    const std::string csv = std::string(folder) + "asiohost-reset-" + std::to_string(GetCurrentProcessId()) + ".csv";
    const std::string wav = csv.substr(0, csv.size() - 4) + ".wav";
    StartedProgram host(HostOnTestDriver("--seconds 4 --csv \"" + csv + "\" --wav \"" + wav + "\""));
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(host.WaitForOutput("switches", kWatchdogMs)) << host.Output();
    // The driver's window may not be listening yet; a broadcast it missed changed nothing, so
    // the same save is sent again until the host tells of the reset.
    const std::string told = "reset requested by the driver: buffer " + std::to_string(before) + " -> " +
                             std::to_string(after) + " samples";
    bool reset = false;
    for (int attempt = 0; attempt < 10 && !reset; ++attempt) {
        PanelSaves(kNewLatencyUs);
        reset = host.WaitForOutput(told, kBroadcastRetryMs);
    }
    const long code = host.Wait(kWatchdogMs);
    const std::string out = host.Output();
    ASSERT_TRUE(reset) << out;
    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(out.find(told), out.rfind(told)) << "one line per reset: " << out;
    EXPECT_NE(out.find("Latencies    input " + std::to_string(after)), std::string::npos) << out;
    EXPECT_NE(out.find("resets            1 requested by the driver"), std::string::npos) << out;
    EXPECT_NE(out.find("result            OK"), std::string::npos) << out;
    EXPECT_EQ(LastPositionStep(csv), after) << "the new size in use afterwards";
    DeleteFileA(csv.c_str());
    DeleteFileA(wav.c_str());
}

}  // namespace
