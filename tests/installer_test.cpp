// The setup program, silently installed and uninstalled in the prefix.
#include <gtest/gtest.h>

#include <windows.h>
#include <cctype>
#include <string>

#include "tests/support/driver_module.h"
#include "tests/support/panel_location.h"
#include "tests/support/registration_state.h"
#include "tests/support/run_program.h"

namespace {

constexpr char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\AsioTwHd";

bool FilePresent(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

TEST(Installer, SilentInstallThenSilentUninstall) {
    SavedRegistration saved;
    RemoveRegistration();
    const std::string folder = PanelFolder();
    ASSERT_FALSE(FilePresent(folder)) << "something is installed in " << folder;

    ASSERT_EQ(RunProgram("\"" + ProgramFolder() + "..\\ship\\asiotwhd-setup.exe\" /S"), 0);
    EXPECT_TRUE(FilePresent(PanelProgram()));
    EXPECT_TRUE(FilePresent(folder + "\\asiotwhd.dll"));
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, ServerKeyPath()), Lower(folder + "\\asiotwhd.dll"));
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, ServerKeyPath(), "ThreadingModel"), "Apartment");
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kAsioKeyPath, "CLSID"), ClassIdText());
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kAsioKeyPath, "Description"), "ASIO TWHDA Driver");
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kUninstallKey, "DisplayName"), "ASIO TWHDA Driver");

    // The uninstaller runs on from a copy of itself in the temporary folder: wait for its work.
    ASSERT_EQ(RunProgram("\"" + folder + "\\uninstall.exe\" /S"), 0);
    const std::string tarnwick = ProgramFiles() + "\\Tarnwick";
    for (int tries = 0; tries < 3000 && (FilePresent(tarnwick) || KeyPresent(HKEY_LOCAL_MACHINE, kUninstallKey));
         ++tries)
        Sleep(10);
    EXPECT_FALSE(FilePresent(tarnwick));
    EXPECT_FALSE(KeyPresent(HKEY_CLASSES_ROOT, ClassKeyPath()));
    EXPECT_FALSE(KeyPresent(HKEY_LOCAL_MACHINE, kAsioKeyPath));
    EXPECT_FALSE(KeyPresent(HKEY_LOCAL_MACHINE, kUninstallKey));
}

}  // namespace
