// The host tool against what is installed in the prefix: drivers registered under any name,
// the driver's trace setting, and its control panel. These change the shared prefix, so the
// suite runs alone.
#include <gtest/gtest.h>

#include <windows.h>
#include <string>

#include "tests/support/driver_module.h"
#include "tests/support/host_program.h"
#include "tests/support/panel_location.h"
#include "tests/support/registration_state.h"
#include "tests/support/settings_values.h"
#include "tests/support/started_program.h"

namespace {

constexpr DWORD kWatchdogMs = 30000;
// The space makes this name need quotes on the host's command line, so the tests also cover
// quoting.
constexpr char kSecondName[] = "Second Name";
// The two leading spaces belong to the printed line. The value at the end is the 0x4000 that the
// first Trace test writes to the registry, so the two must change together.
constexpr char kConstructorLine[] = "  trace: ASIOTWHDA: AsioTwHda::AsioTwHda(): TraceFlags = 0x00004000";

// GetTempPathA returns a folder that ends in a backslash, so the file name can follow directly.
// The process id keeps two test processes running at once apart; within one process the same name
// gives the same path.
std::string TempPath(const char* name) {
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    return std::string(folder) + "asiohost-" + std::to_string(GetCurrentProcessId()) + "-" + name;
}

// The test build registered, and listed a second time under another name with the same class.
class TwoInstalledNames : public ::testing::Test {
protected:
    // The build is registered first, then the second list entry is written with the same class id,
    // so both names lead to one COM class. A failed step is fatal and the test body does not run.
    void SetUp() override {
        ASSERT_EQ(Regsvr32(ProgramFolder() + "asiotwhd.dll"), 0);
        const std::string key = std::string(kAsioListPath) + "\\" + kSecondName;
        const std::string clsid = ClassIdText();
        // The size counts the terminating null, which the registry expects in a REG_SZ value.
        // RegSetKeyValueA creates the subkey if it does not exist yet.
        ASSERT_EQ(RegSetKeyValueA(HKEY_LOCAL_MACHINE, key.c_str(), "CLSID", REG_SZ, clsid.c_str(),
                                  static_cast<DWORD>(clsid.size() + 1)),
                  ERROR_SUCCESS);
    }
    // Runs even after a failed SetUp, when the key may not exist, so the result of the delete is
    // not checked.
    void TearDown() override {
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, (std::string(kAsioListPath) + "\\" + kSecondName).c_str());
    }

    // As a member it is constructed before SetUp and destroyed after TearDown, so both registry
    // changes fall within its lifetime.
    SavedRegistration saved;
};

// The name goes in quoted and must come back in the "Opening" line, which shows that the host
// looked up this entry and not its default "ASIO TWHDA".
TEST_F(TwoInstalledNames, DriverOpensTheOneInstalledUnderThatName) {
    const std::string wav = TempPath("named.wav");
    const ProgramRun run = RunCaptured(
        HostCommand(std::string("--driver \"") + kSecondName + "\" --seconds 0.3 --wav \"" + wav + "\""), {},
        kWatchdogMs);
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_NE(run.out.find(std::string("Opening \"") + kSecondName + "\" through COM"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("result            OK"), std::string::npos) << run.out;
    DeleteFileA(wav.c_str());
}

// The name differs from a real one in its last letter only, so a match on a prefix would wrongly
// succeed. The exit code is 1 and not the 2 of a bad command line: the option is well formed, and
// only the lookup fails.
TEST_F(TwoInstalledNames, UnknownDriverNameListsTheInstalledOnes) {
    const ProgramRun run = RunCaptured(HostCommand("--driver \"ASIO TWHDB\""), {}, kWatchdogMs);
    EXPECT_EQ(run.exit_code, 1) << run.out;
    EXPECT_NE(run.out.find("no driver \"ASIO TWHDB\" under HKLM\\SOFTWARE\\ASIO; --driver takes one of the "
                           "installed:"),
              std::string::npos)
        << run.out;
    // The quotes are part of the search, so that a whole name has to be listed.
    EXPECT_NE(run.out.find("\"ASIO TWHDA\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(std::string("\"") + kSecondName + "\""), std::string::npos) << run.out;
}

// GoogleTest builds a new fixture for each test, so each gets a ScopedSettings of its own. The
// second test depends on starting without TraceFlags, whatever the first one wrote.
class Trace : public ::testing::Test {
protected:
    ScopedSettings settings;
};

TEST_F(Trace, ShowsTheLinesThatTraceFlagsLetTheDriverWrite) {
    WriteSettingDword(HKEY_LOCAL_MACHINE, "TraceFlags", 0x4000);
    const ProgramRun run = RunCaptured(HostOnTestDriver("--trace --panel"), {}, kWatchdogMs);
    EXPECT_NE(run.out.find("TraceFlags   0x00004000 (HKLM\\Software\\AsioTwHd)"), std::string::npos) << run.out;
    // The line end is included to prove that nothing follows the flags value on that line.
    EXPECT_NE(run.out.find(std::string(kConstructorLine) + "\r\n"), std::string::npos) << run.out;

    // TraceFlags is still set for this second run, so the missing trace lines can only come from
    // leaving out --trace.
    const ProgramRun quiet = RunCaptured(HostOnTestDriver("--panel"), {}, kWatchdogMs);
    EXPECT_EQ(quiet.out.find("trace:"), std::string::npos) << "without --trace: " << quiet.out;
}

TEST_F(Trace, WithoutTraceFlagsSaysSoAndShowsNoConstructorLine) {
    const ProgramRun run = RunCaptured(HostOnTestDriver("--trace --panel"), {}, kWatchdogMs);
    EXPECT_NE(run.out.find("TraceFlags   not set (HKLM\\Software\\AsioTwHd)"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("trace:"), std::string::npos) << run.out;
}

// A control panel that the demo installed into the prefix, moved out of the way while a test
// places its own or needs none, and back again afterwards.
class DemoPanelAside {
public:
    DemoPanelAside() : _moved(MoveFileA(PanelProgram().c_str(), Aside().c_str()) != FALSE) {}
    ~DemoPanelAside() {
        if (_moved) MoveFileA(Aside().c_str(), PanelProgram().c_str());
    }

private:
    static std::string Aside() { return PanelFolder() + "\\Vexmoor.EXE.aside"; }
    bool _moved;
};

TEST(Panel, OpensTheDriversControlPanel) {
    DemoPanelAside aside;
    PlacedPanel panel;
    ASSERT_TRUE(panel.placed());
    const ProgramRun run = RunCaptured(HostOnTestDriver("--panel"), {}, kWatchdogMs);
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_NE(run.out.find("Control panel started"), std::string::npos) << run.out;
    EXPECT_TRUE(panel.WaitForStarted(1, 10000));
    EXPECT_EQ(run.out.find("Streaming"), std::string::npos) << run.out;
}

TEST(Panel, MissingControlPanelIsReportedWithWhereTheDriverLooked) {
    DemoPanelAside aside;
    const ProgramRun run = RunCaptured(HostOnTestDriver("--panel"), {}, kWatchdogMs);
    EXPECT_EQ(run.exit_code, 1) << run.out;
    EXPECT_NE(run.out.find("controlPanel failed (-1000): ASIO controlPanel() failure: VURUROVE control panel not "
                           "available"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("  the driver starts " + PanelProgram() + ", the program the setup program installs"),
              std::string::npos)
        << run.out;
}

}  // namespace
