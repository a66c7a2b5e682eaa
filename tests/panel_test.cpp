// The control panel Vexmoor.EXE: its buffer-size rule against the driver's, and its dialog,
// driven from outside as a user would, against the prefix's registry.
#include <gtest/gtest.h>

#include <windows.h>
#include <string>

#include "engine/buffer_sizes.h"
#include "panel/resource.h"
#include "sim/twhdsim.h"
#include "tests/support/driver_module.h"
#include "tests/support/settings_values.h"
#include "tests/support/wait_until.h"

namespace {

constexpr char kSettingsKey[] = "Software\\AsioTwHd";

TEST(PanelBufferSize, AgreesWithTheDriver) {
    ScopedSettings settings;
    TwSimReset();
    DriverPtr driver = CreateInitializedDriver();
    ASSERT_TRUE(driver);
    for (uint32_t latency : {0u, 1u, 2000u, 10000u, 50000u, 149999u, 150000u, 1000000u, 0xFFFFFFFFu}) {
        WriteSettingDword(HKEY_CURRENT_USER, "PreferredLatencyInMicroseconds", latency);
        for (uint32_t rate : {44100u, 48000u, 88200u, 96000u, 176400u, 192000u}) {
            SCOPED_TRACE(std::to_string(latency) + " us at " + std::to_string(rate) + " Hz");
            ASSERT_EQ(driver->setSampleRate(rate), ASE_OK);
            long minimum, maximum, preferred, granularity;
            ASSERT_EQ(driver->getBufferSize(&minimum, &maximum, &preferred, &granularity), ASE_OK);
            EXPECT_EQ(ComputeSizes(rate, 1, latency).preferred, preferred);
        }
    }
}

// The running dialog of a started Vexmoor.EXE.
class PanelDialog : public ::testing::Test {
protected:
    void SetUp() override {
        std::string line = "\"" + ProgramFolder() + "..\\ship\\Vexmoor.EXE\"";
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        ASSERT_TRUE(CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
        CloseHandle(process.hThread);
        WaitUntil([&] { return (dialog = FindWindowA(nullptr, "ASIO TWHDA Control Panel")) != nullptr; }, 10000);
        ASSERT_NE(dialog, nullptr);
        // The window exists before its controls are filled: wait for the dialog to settle.
        WaitForInputIdle(process.hProcess, 10000);
        WaitUntil([&] { return !Text(IDC_BUFFER_SIZE).empty(); }, 10000);
    }
    void TearDown() override {
        if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process.hProcess, 99);
        CloseHandle(process.hProcess);
    }

    std::string Text(int id) {
        char text[128] = {};
        SendMessageA(GetDlgItem(dialog, id), WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
        return text;
    }
    void Type(int id, const char* text) {
        SendMessageA(GetDlgItem(dialog, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    }
    void ChooseRate(int index) {
        SendMessageA(GetDlgItem(dialog, IDC_RATE), CB_SETCURSEL, index, 0);
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_RATE, CBN_SELCHANGE), 0);
    }
    DWORD Press(int id) {
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
        DWORD code = 0;
        if (WaitForSingleObject(process.hProcess, 10000) == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &code);
        return code;
    }
    static bool Dword(HKEY root, const char* name, DWORD* value) {
        DWORD type = 0, size = sizeof *value;
        return RegGetValueA(root, kSettingsKey, name, RRF_RT_ANY, &type, value, &size) == ERROR_SUCCESS &&
               type == REG_DWORD && size == 4;
    }

    ScopedSettings settings;
    PROCESS_INFORMATION process = {};
    HWND dialog = nullptr;
};

TEST_F(PanelDialog, ShowsTheDriversStartValues) {
    EXPECT_EQ(Text(IDC_LATENCY), "50000");
    EXPECT_EQ(Text(IDC_TRACE_FLAGS), "0x00000010");
    EXPECT_EQ(Text(IDC_BUFFER_SIZE), "Buffer size: 2205 samples (50.00 ms)");
    EXPECT_EQ(Press(IDCANCEL), static_cast<DWORD>(IDCANCEL));
    DWORD value;
    EXPECT_FALSE(Dword(HKEY_CURRENT_USER, "PreferredLatencyInMicroseconds", &value)) << "Cancel writes nothing";
}

TEST_F(PanelDialog, EditsAndWritesBothSettings) {
    Type(IDC_LATENCY, "10000");
    EXPECT_EQ(Text(IDC_BUFFER_SIZE), "Buffer size: 441 samples (10.00 ms)");
    ChooseRate(6);  // 48000 Hz
    EXPECT_EQ(Text(IDC_BUFFER_SIZE), "Buffer size: 480 samples (10.00 ms)");
    Type(IDC_LATENCY, "1");
    EXPECT_EQ(Text(IDC_BUFFER_SIZE), "Buffer size: 97 samples (2.02 ms)") << "held at the driver's smallest size";
    Type(IDC_LATENCY, "0x2710");
    Type(IDC_TRACE_FLAGS, "0x4010");
    EXPECT_EQ(Press(IDOK), static_cast<DWORD>(IDOK));

    DWORD latency = 0, flags = 0;
    ASSERT_TRUE(Dword(HKEY_CURRENT_USER, "PreferredLatencyInMicroseconds", &latency));
    ASSERT_TRUE(Dword(HKEY_LOCAL_MACHINE, "TraceFlags", &flags));
    EXPECT_EQ(latency, 10000u);
    EXPECT_EQ(flags, 0x4010u);
}

}  // namespace
