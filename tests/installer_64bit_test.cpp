// The setup program and its uninstaller on 64-bit Windows: a 32-bit program in a 64-bit prefix
// of its own (CTest runs this suite there). The driver serves 32-bit hosts only, so it goes
// into Program Files (x86) and into the 32-bit registry view alone, where a 64-bit host does
// not find a driver it could not load.
#include <gtest/gtest.h>

#include <windows.h>
#include <cctype>
#include <string>

#include "asio/asio.h"
#include "tests/support/installation.h"
#include "tests/support/registration_state.h"
#include "tests/support/wait_until.h"

namespace {

constexpr char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\AsioTwHd";

bool FilePresent(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string Variable(const char* name) {
    char value[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableA(name, value, MAX_PATH);
    return length && length < MAX_PATH ? value : "<unset>";
}

// The two Program Files folders of 64-bit Windows, as every program sees them.
std::string ProgramFilesX86() { return Variable("ProgramFiles(x86)"); }
std::string ProgramFiles64() { return Variable("ProgramW6432"); }
std::string InstallFolder() { return ProgramFilesX86() + "\\Tarnwick\\Pellion Audio\\WDM"; }

// A key or a string value in one registry view (KEY_WOW64_32KEY or KEY_WOW64_64KEY).
bool KeyIn(REGSAM view, const std::string& path) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

std::string StringIn(REGSAM view, const std::string& path, const char* name = nullptr) {
    char text[1024] = {};
    DWORD size = sizeof text;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, path.c_str(), name,
                     RRF_RT_REG_SZ | (view == KEY_WOW64_64KEY ? RRF_SUBKEY_WOW6464KEY : RRF_SUBKEY_WOW6432KEY), nullptr,
                     text, &size) != ERROR_SUCCESS)
        return "<missing>";
    return text;
}

// The driver's keys found in one view, one a line; empty when none.
std::string DriverKeysIn(REGSAM view) {
    std::string found;
    for (const std::string& path :
         {std::string(kAsioKeyPath), "Software\\Classes\\" + ClassKeyPath(), std::string(kUninstallKey)})
        if (KeyIn(view, path)) found += "HKLM\\" + path + "\n";
    return found;
}

std::string Uninstaller() { return InstallFolder() + "\\uninstall.exe"; }

// The program a process runs.
class Installer64 : public ::testing::Test {
protected:
    void SetUp() override {
        BOOL wow64 = FALSE;
        ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64) && wow64)
            << "not a 32-bit program on 64-bit Windows: the suite runs in a 64-bit prefix";
        ASSERT_NE(ProgramFilesX86(), "<unset>");
        ASSERT_NE(Lower(ProgramFilesX86()), Lower(ProgramFiles64()));
        ASSERT_FALSE(FilePresent(ProgramFilesX86() + "\\Tarnwick")) << "the driver is installed already";
        ASSERT_EQ(DriverKeysIn(KEY_WOW64_32KEY) + DriverKeysIn(KEY_WOW64_64KEY), "")
            << "the driver is installed already";
    }
    void TearDown() override {
        // COM lets go of the driver's module at CoUninitialize: the uninstaller can remove it then.
        if (_com) CoUninitialize();
        if (FilePresent(Uninstaller())) RunAndWaitForItAlone("\"" + Uninstaller() + "\" /S");
        EXPECT_FALSE(FilePresent(ProgramFilesX86() + "\\Tarnwick")) << "the test left the driver installed";
    }

    void InitializeCom() { _com = CoInitialize(nullptr) == S_OK; }

    void Install() {
        ASSERT_EQ(RunAndWaitForItAlone(SetupProgram() + " /S"), 0);
        ASSERT_TRUE(FilePresent(Uninstaller()));
    }

private:
    UninstallerCopies _copies;
    bool _com = false;
};

TEST_F(Installer64, InstallsForThirtyTwoBitHostsOnlyAndUninstallsFromBothViews) {
    ASSERT_NO_FATAL_FAILURE(Install());
    for (const char* file : {"asiotwhd.dll", "Vexmoor.EXE", "uninstall.exe"})
        EXPECT_TRUE(FilePresent(InstallFolder() + "\\" + file)) << file;
    EXPECT_FALSE(FilePresent(ProgramFiles64() + "\\Tarnwick"));

    EXPECT_EQ(StringIn(KEY_WOW64_32KEY, kAsioKeyPath, "CLSID"), ClassIdText());
    EXPECT_EQ(StringIn(KEY_WOW64_32KEY, "Software\\Classes\\" + ServerKeyPath()),
              Lower(InstallFolder() + "\\asiotwhd.dll"));
    EXPECT_EQ(StringIn(KEY_WOW64_32KEY, kUninstallKey, "InstallLocation"), InstallFolder());
    EXPECT_EQ(StringIn(KEY_WOW64_32KEY, kUninstallKey, "QuietUninstallString"), "\"" + Uninstaller() + "\" /S");
    EXPECT_EQ(DriverKeysIn(KEY_WOW64_64KEY), "");

    EXPECT_EQ(RunAndWaitForItAlone(StringIn(KEY_WOW64_32KEY, kUninstallKey, "QuietUninstallString")), 0);
    EXPECT_FALSE(FilePresent(ProgramFilesX86() + "\\Tarnwick"));
    EXPECT_EQ(DriverKeysIn(KEY_WOW64_32KEY), "");
    EXPECT_EQ(DriverKeysIn(KEY_WOW64_64KEY), "");
}

// A 32-bit host creates the installed driver through COM, and its controlPanel starts the
// installed panel from Program Files (x86).
TEST_F(Installer64, DriverStartsTheControlPanelFromProgramFilesX86) {
    ASSERT_NO_FATAL_FAILURE(Install());
    InitializeCom();
    const std::string text = ReadString(HKEY_LOCAL_MACHINE, kAsioKeyPath, "CLSID");
    std::wstring wide(text.begin(), text.end());
    CLSID clsid;
    ASSERT_EQ(CLSIDFromString(wide.c_str(), &clsid), S_OK) << text;
    IASIO* driver = nullptr;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, clsid, reinterpret_cast<void**>(&driver)), S_OK);
    EXPECT_EQ(driver->controlPanel(), ASE_OK);
    driver->Release();

    CloseOpenedPanel(InstallFolder() + "\\Vexmoor.EXE");
}

}  // namespace
