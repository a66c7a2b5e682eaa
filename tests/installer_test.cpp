// The setup program and its uninstaller, run unattended in the prefix.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/driver_module.h"
#include "tests/support/installation.h"
#include "tests/support/panel_location.h"
#include "tests/support/read_only_key.h"
#include "tests/support/registration_state.h"
#include "tests/support/settings_values.h"
#include "tests/support/started_program.h"
#include "tests/support/unattended_run.h"
#include "tests/support/wait_until.h"
#include "tests/support/wizard.h"
#include "version.h"

namespace {

// Looked up under HKEY_LOCAL_MACHINE only, whereas the settings path below is used under both
// roots.
constexpr char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\AsioTwHd";
constexpr char kSettingsKey[] = "Software\\AsioTwHd";
// The order matters within this file: SavedSettingsKeys stores what it found by index into this
// array.
const HKEY kSettingsRoots[] = {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE};

// True for folders as well as files, which the checks on the Tarnwick folder rely on. A failed
// query of whatever kind counts as absent.
bool FilePresent(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string Uninstaller() { return PanelFolder() + "\\uninstall.exe"; }

// The Programs folder of the Start menu shared by all users, not the current user's own.
std::string Shortcut() {
    char folder[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, CSIDL_COMMON_PROGRAMS, nullptr, SHGFP_TYPE_CURRENT, folder);
    return std::string(folder) + "\\ASIO TWHDA Control Panel.lnk";
}

// A DWORD value, or -1 when the key or value can't be read as one.
long ReadDword(HKEY root, const std::string& path, const char* name) {
    DWORD value = 0;
    DWORD size = sizeof value;
    // The type filter makes a value of another type fail, so it gives -1 just like a missing one.
    // On Windows long has 32 bits, so -1 would also stand for a stored 0xFFFFFFFF; the values the
    // tests write, such as 4000, stay clear of it.
    if (RegGetValueA(root, path.c_str(), name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS) return -1;
    return static_cast<long>(value);
}

// What the folder's files take, in KiB rounded up.
long FolderKib(const std::string& folder) {
    // Adds up the files directly in the folder; subfolders are not entered. The sum is 64 bits
    // wide because each file's size comes as two 32-bit halves. A folder that can't be listed
    // gives -1.
    unsigned long long bytes = 0;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return -1;
    // FindFirstFileA has already filled in the first entry, so the body runs before the next one
    // is asked for. The directory test also drops the "." and ".." entries.
    do
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            bytes += (static_cast<unsigned long long>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    while (FindNextFileA(search, &found));
    FindClose(search);
    // Adding 1023 before the division rounds up: 1100 bytes give 2123 / 1024 = 2, exactly 1024
    // give 1, and no bytes give 0.
    return static_cast<long>((bytes + 1023) / 1024);
}

// The file version in a program's version resource, "a.b.c.d".
std::string FileVersion(const std::string& path) {
    // A size of 0 means there is no version resource to read. It is tested first in the condition
    // below, so the other calls are not made with an empty buffer.
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), nullptr);
    std::vector<char> data(size);
    // Will point into data rather than to a copy, so it can be used only while data exists and
    // keeps its size.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (size == 0 || !GetFileVersionInfoA(path.c_str(), 0, size, data.data()) ||
        !VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length))
        return "<missing>";
    // Each 32-bit half packs two 16-bit numbers, the more significant one on top: 0x00010002 in
    // the upper half gives "1.2".
    return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionMS)) +
           "." + std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionLS));
}

// Each field keeps "<missing>" until its own read succeeds, so a comparison that fails shows which
// step gave nothing.
struct ShortcutTarget {
    std::string path = "<missing>";
    std::string working_folder = "<missing>";
};

// Needs COM initialized on this thread, which the fixture's SetUp does. The link object is created
// empty, loaded through its IPersistFile interface, then asked for its target and folder. A
// failing step leaves the remaining fields at their defaults.
ShortcutTarget ReadShortcut(const std::string& file) {
    ShortcutTarget target;
    IShellLinkA* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(&link))))
        return target;
    IPersistFile* persisted = nullptr;
    wchar_t wide[MAX_PATH];
    // IPersistFile takes a wide path. The length of -1 makes the conversion include the
    // terminating null.
    MultiByteToWideChar(CP_ACP, 0, file.c_str(), -1, wide, MAX_PATH);
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persisted)))) {
        if (SUCCEEDED(persisted->Load(wide, STGM_READ))) {
            char text[MAX_PATH] = {};
            if (SUCCEEDED(link->GetPath(text, MAX_PATH, nullptr, 0))) target.path = text;
            if (SUCCEEDED(link->GetWorkingDirectory(text, MAX_PATH))) target.working_folder = text;
        }
        // QueryInterface added a reference of its own, so it is released separately from the link,
        // and only when the query succeeded.
        persisted->Release();
    }
    link->Release();
    return target;
}

// What an installation left: the install folder's files, the folders, the shortcut and the
// registry keys, one a line; empty when nothing.
std::string Remaining() {
    std::string left;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((PanelFolder() + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                left += PanelFolder() + "\\" + found.cFileName + "\n";
        while (FindNextFileA(search, &found));
        FindClose(search);
    }
    for (const std::string& folder :
         {PanelFolder(), ProgramFiles() + "\\Tarnwick\\Pellion Audio", ProgramFiles() + "\\Tarnwick"})
        if (FilePresent(folder)) left += folder + "\n";
    if (FilePresent(Shortcut())) left += Shortcut() + "\n";
    if (KeyPresent(HKEY_LOCAL_MACHINE, kUninstallKey)) left += std::string("HKLM\\") + kUninstallKey + "\n";
    if (KeyPresent(HKEY_CLASSES_ROOT, ClassKeyPath())) left += "HKCR\\" + ClassKeyPath() + "\n";
    if (KeyPresent(HKEY_LOCAL_MACHINE, kAsioKeyPath)) left += std::string("HKLM\\") + kAsioKeyPath + "\n";
    return left;
}

// The files and folders that Windows is to delete at the next restart, one a line.
std::string PendingDeletions() {
    char list[8192] = {};
    DWORD size = sizeof list - 2;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager",
                     "PendingFileRenameOperations", RRF_RT_REG_MULTI_SZ, nullptr, list, &size) != ERROR_SUCCESS)
        return "";
    std::string lines;
    for (const char* entry = list; *entry; entry += strlen(entry) + 1) lines += std::string(entry) + "\n";
    return lines;
}

bool SomethingInstalled() { return !Remaining().empty(); }

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// Puts the settings keys back as they were: present (with the settings cleared) or absent.
class SavedSettingsKeys {
public:
    // Records only whether each key exists; the values in it are not saved.
    SavedSettingsKeys() {
        for (int i = 0; i < 2; ++i) _had[i] = KeyPresent(kSettingsRoots[i], kSettingsKey);
    }
    ~SavedSettingsKeys() {
        // Runs for both outcomes below, so a key that stays does not carry a test's values over to
        // the next test.
        ClearSettings();
        for (int i = 0; i < 2; ++i) {
            if (_had[i]) {
                HKEY key;
                // Creates the key if the test or the uninstaller removed it and otherwise just
                // opens it. Only its existence matters, so the handle is closed at once.
                if (RegCreateKeyExA(kSettingsRoots[i], kSettingsKey, 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr) ==
                    ERROR_SUCCESS)
                    RegCloseKey(key);
            } else {
                // The key may be gone already; the error that gives is ignored.
                RegDeleteKeyA(kSettingsRoots[i], kSettingsKey);
            }
        }
    }
    // A copy would restore the keys a second time when it is destroyed.
    SavedSettingsKeys(const SavedSettingsKeys&) = delete;
    SavedSettingsKeys& operator=(const SavedSettingsKeys&) = delete;

private:
    // Indexed like kSettingsRoots.
    bool _had[2];
};

// Each test starts with nothing installed and leaves the prefix as it found it: whatever a
// test installed goes through the uninstaller, then the registration found is put back.
class Installer : public ::testing::Test {
protected:
    // The members are constructed before this runs, so the settings keys and the restart list are
    // recorded before anything is changed. The failing assertion keeps the test body from running
    // on top of an existing installation.
    void SetUp() override {
        CoInitialize(nullptr);
        RemoveRegistration();
        ASSERT_FALSE(SomethingInstalled()) << "the driver is installed already";
    }
    // Runs even when a fatal assertion ended the test body early, so an installation left by a
    // half-finished test is removed too.
    void TearDown() override {
        // A test that uninstalled by itself has no uninstaller left, and this step is skipped.
        if (FilePresent(Uninstaller())) RunUnattended("\"" + Uninstaller() + "\" /S");
        // Has to come before the members are destroyed: a registration they put back would itself
        // count as something installed.
        EXPECT_FALSE(SomethingInstalled()) << "the test left the driver installed";
        CoUninitialize();
    }

    // Runs Setup silently and checks that it installed.
    void Install() {
        // The assertions return from this helper only, not from the test that called it. Callers
        // therefore wrap it in ASSERT_NO_FATAL_FAILURE, without which they would go on with no
        // driver installed.
        const UnattendedRun setup = RunUnattended(SetupProgram() + " /S");
        ASSERT_TRUE(setup.finished) << "Setup did not end";
        ASSERT_EQ(setup.exit_code, 0) << setup.output << Joined(setup.boxes);
        ASSERT_TRUE(FilePresent(Uninstaller()));
    }

private:
    // Members are destroyed in reverse order after TearDown: first the uninstaller's copies, then
    // the settings keys, then the registration.
    SavedRegistration _registration;
    SavedSettingsKeys _settings;
    UninstallerCopies _copies;
};

TEST_F(Installer, SilentInstallPutsEverythingInTheFixedFolder) {
    const std::string elsewhere = "C:\\elsewhere";
    // NSIS takes /D= as the folder to install into, and it must be the last option and unquoted.
    // Here it is passed to show that it has no effect.
    const UnattendedRun setup = RunUnattended(SetupProgram() + " /S /D=" + elsewhere);
    ASSERT_TRUE(setup.finished) << "Setup did not end";
    ASSERT_EQ(setup.exit_code, 0) << setup.output << Joined(setup.boxes);
    EXPECT_TRUE(setup.boxes.empty()) << Joined(setup.boxes);
    EXPECT_FALSE(FilePresent(elsewhere));

    const std::string folder = PanelFolder();
    EXPECT_TRUE(FilePresent(PanelProgram()));
    EXPECT_TRUE(FilePresent(folder + "\\asiotwhd.dll"));
    // Only the expected path is lowered, so the registered one must itself be in lower case. The
    // shortcut's paths below are lowered on both sides and may use either case.
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, ServerKeyPath()), Lower(folder + "\\asiotwhd.dll"));
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, ServerKeyPath(), "ThreadingModel"), "Apartment");
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kAsioKeyPath, "CLSID"), ClassIdText());
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kAsioKeyPath, "Description"), "ASIO TWHDA Driver");

    const ShortcutTarget panel = ReadShortcut(Shortcut());
    EXPECT_EQ(Lower(panel.path), Lower(PanelProgram()));
    EXPECT_EQ(Lower(panel.working_folder), Lower(folder));
}

TEST_F(Installer, UninstallEntryDescribesTheInstallation) {
    ASSERT_NO_FATAL_FAILURE(Install());
    const std::string folder = PanelFolder();
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kUninstallKey, "DisplayName"), "ASIO TWHDA Driver");
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kUninstallKey, "Publisher"), "Tarnwick");
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kUninstallKey, "DisplayVersion"), ASIOTWHD_VERSION_STRING);
    EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, kUninstallKey, "VersionMajor"), ASIOTWHD_VERSION_MAJOR);
    EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, kUninstallKey, "VersionMinor"), ASIOTWHD_VERSION_MINOR);
    EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, kUninstallKey, "EstimatedSize"), FolderKib(folder));
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kUninstallKey, "InstallLocation"), folder);
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kUninstallKey, "UninstallString"), "\"" + Uninstaller() + "\"");

    // The control panel's own icon, the first in the program.
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kUninstallKey, "DisplayIcon"), PanelProgram() + ",0");
    EXPECT_GE(ExtractIconExA(PanelProgram().c_str(), -1, nullptr, nullptr, 0), 1u) << "the panel holds no icon";

    const std::string version = std::to_string(ASIOTWHD_VERSION_MAJOR) + "." + std::to_string(ASIOTWHD_VERSION_MINOR) +
                                "." + std::to_string(ASIOTWHD_VERSION_PATCH) + ".0";
    EXPECT_EQ(FileVersion(ProgramFolder() + "..\\ship\\asiotwhd-setup.exe"), version);
}

struct UninstallCase {
    const char* options;
    bool names_folder;  // followed by _?= and the install folder, as 1.1.0's entry had it
    bool keeps_settings;
};

class Uninstall : public Installer, public ::testing::WithParamInterface<UninstallCase> {};

// The entry's quiet command, as Windows runs it: when it returns, everything is gone, nothing
// is left to the next restart, and the settings are kept unless told otherwise.
TEST_P(Uninstall, ReturnsWhenEverythingIsRemoved) {
    ASSERT_NO_FATAL_FAILURE(Install());
    for (HKEY root : kSettingsRoots) WriteSettingDword(root, "PreferredLatencyInMicroseconds", 4000);
    std::string command = ReadString(HKEY_LOCAL_MACHINE, kUninstallKey, "QuietUninstallString");
    EXPECT_EQ(command, "\"" + Uninstaller() + "\" /S");
    command += GetParam().options;
    if (GetParam().names_folder) command += " _?=" + PanelFolder();

    EXPECT_EQ(RunAndWaitForItAlone(command), 0) << command;
    EXPECT_EQ(Remaining(), "");
    const std::string pending = Lower(PendingDeletions());
    EXPECT_EQ(pending.find(Lower(ProgramFiles() + "\\Tarnwick")), std::string::npos) << pending;
    for (HKEY root : kSettingsRoots)
        EXPECT_EQ(ReadDword(root, kSettingsKey, "PreferredLatencyInMicroseconds"),
                  GetParam().keeps_settings ? 4000 : -1);
}

INSTANTIATE_TEST_SUITE_P(Installer, Uninstall,
                         ::testing::Values(UninstallCase{"", false, true},
                                           UninstallCase{" /REMOVESETTINGS", false, false},
                                           UninstallCase{" /KEEPSETTINGS", false, true}, UninstallCase{"", true, true},
                                           UninstallCase{" /REMOVESETTINGS", true, false}));

struct UninstallerSwitchCase {
    const char* options;
    long exit_code;
    const char* said;  // at the start of its output, before the usage
    size_t boxes;
};

class UninstallerSwitch : public Installer, public ::testing::WithParamInterface<UninstallerSwitchCase> {};

// Help or a switch it does not know: the usage, the exit code, a box unless silent, and the
// installation untouched.
TEST_P(UninstallerSwitch, ShowsTheUsageAndRemovesNothing) {
    ASSERT_NO_FATAL_FAILURE(Install());
    const std::string installed = Remaining();
    const UnattendedRun uninstall = RunUnattended("\"" + Uninstaller() + "\"" + GetParam().options);
    ASSERT_TRUE(uninstall.finished) << "the uninstaller did not end";
    EXPECT_EQ(uninstall.exit_code, GetParam().exit_code);
    EXPECT_EQ(uninstall.output.rfind(GetParam().said, 0), 0u) << uninstall.output;
    EXPECT_NE(uninstall.output.find("Usage: uninstall.exe [/S] [/REMOVESETTINGS] [/?]"), std::string::npos)
        << uninstall.output;
    ASSERT_EQ(uninstall.boxes.size(), GetParam().boxes) << Joined(uninstall.boxes);
    for (const std::string& box : uninstall.boxes)
        EXPECT_NE(box.find("Usage: uninstall.exe"), std::string::npos) << box;
    EXPECT_EQ(Remaining(), installed);
}

// NSIS reads /S in upper case only: "/s" would not be silent.
INSTANTIATE_TEST_SUITE_P(
    Installer, UninstallerSwitch,
    ::testing::Values(
        UninstallerSwitchCase{" /?", 0, "Usage: uninstall.exe", 1},
        UninstallerSwitchCase{" /S /?", 0, "Usage: uninstall.exe", 0},
        UninstallerSwitchCase{" /bogus", 2, "uninstall.exe: /bogus is not a switch of the uninstaller.", 1},
        UninstallerSwitchCase{" /bogus /S", 2, "uninstall.exe: /bogus is not a switch of the uninstaller.", 0},
        UninstallerSwitchCase{" /s", 2, "uninstall.exe: /s is not a switch of the uninstaller.", 1}));

std::string FileBytes(const std::string& path) {
    std::string bytes;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    char buffer[65536];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) bytes.append(buffer, read);
    CloseHandle(file);
    return bytes;
}

// Whether a running NSIS program has unpacked this picture for its welcome and finish pages,
// into its plug-ins folder in the temporary folder.
bool PictureUnpacked(const std::string& picture) {
    const std::string expected = FileBytes(picture);
    char temporary[MAX_PATH];
    GetTempPathA(MAX_PATH, temporary);
    bool found = false;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((std::string(temporary) + "ns*.tmp").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return false;
    do
        found = found || (!expected.empty() &&
                          FileBytes(std::string(temporary) + entry.cFileName + "\\modern-wizard.bmp") == expected);
    while (FindNextFileA(search, &entry));
    FindClose(search);
    return found;
}

TEST_F(Installer, WizardWelcomesConfirmsInstallsAndOpensTheControlPanel) {
    StartedProgram setup(SetupProgram());
    ASSERT_TRUE(setup.started());
    Wizard wizard("ASIO TWHDA Driver Setup");
    ASSERT_TRUE(wizard.WaitForPage("Welcome to ASIO TWHDA Driver Setup")) << wizard.Text();
    // The picture beside the welcome and finish pages, unpacked for them, is the project's own.
    EXPECT_TRUE(PictureUnpacked(ProgramFolder() + "..\\installer\\side.bmp"));
    wizard.Press(IDOK);

    // The confirmation: the fixed folder, shown but not to be changed.
    ASSERT_TRUE(wizard.WaitForPage("Ready to Install")) << wizard.Text();
    constexpr int kFolderField = 1019;
    constexpr int kBrowseButton = 1001;
    EXPECT_EQ(wizard.ControlText(kFolderField), PanelFolder());
    EXPECT_TRUE(GetWindowLongA(wizard.Control(kFolderField), GWL_STYLE) & ES_READONLY);
    EXPECT_FALSE(IsWindowEnabled(wizard.Control(kBrowseButton)));
    EXPECT_EQ(wizard.ControlText(IDOK), "&Install");
    EXPECT_FALSE(FilePresent(PanelFolder()));
    wizard.Press(IDOK);

    ASSERT_TRUE(wizard.WaitForPage("Completing ASIO TWHDA Driver Setup")) << wizard.Text();
    EXPECT_NE(wizard.Text().find("Open the control panel"), std::string::npos) << wizard.Text();
    EXPECT_TRUE(FilePresent(Uninstaller()));
    wizard.Press(IDOK);

    // The finish page's choice is on: the installed control panel opens, started by Setup.
    CloseOpenedPanel(PanelProgram());
    EXPECT_TRUE(WaitUntil([&] { return setup.Ended(); }, 30000)) << "Setup did not end";
    EXPECT_EQ(setup.ExitCode(), 0);
}

TEST_F(Installer, WizardUninstallsAfterConfirmationAndCanRemoveTheSettings) {
    ASSERT_NO_FATAL_FAILURE(Install());
    for (HKEY root : kSettingsRoots) WriteSettingDword(root, "PreferredLatencyInMicroseconds", 4000);

    // uninstall.exe runs a copy of the uninstaller, which shows the pages.
    StartedProgram uninstaller("\"" + Uninstaller() + "\"");
    ASSERT_TRUE(uninstaller.started());
    Wizard wizard("ASIO TWHDA Driver Uninstall");
    ASSERT_TRUE(wizard.WaitForPage("Uninstall ASIO TWHDA Driver")) << wizard.Text();
    EXPECT_NE(wizard.Text().find(PanelFolder()), std::string::npos) << wizard.Text();
    wizard.Press(IDOK);

    // The components: the driver (always), then the settings, kept by default as the page
    // says; the space bar ticks the selected item, as for a user.
    ASSERT_TRUE(wizard.WaitForPage("Choose Components")) << wizard.Text();
    EXPECT_NE(wizard.Text().find("kept for a later installation unless you tick Remove the settings"),
              std::string::npos)
        << wizard.Text();
    // Removing takes no space, and the page does not say it would.
    EXPECT_EQ(wizard.Text().find("Space required"), std::string::npos) << wizard.Text();
    constexpr int kComponentTree = 1032;
    HWND tree = wizard.Control(kComponentTree);
    const LPARAM settings = SendMessageA(tree, TVM_GETNEXTITEM, TVGN_NEXT, SendMessageA(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    ASSERT_NE(settings, 0);
    const LRESULT chosen = SendMessageA(tree, TVM_GETITEMSTATE, settings, TVIS_STATEIMAGEMASK);
    SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, settings);
    SendMessageA(tree, WM_CHAR, VK_SPACE, 0);
    EXPECT_NE(SendMessageA(tree, TVM_GETITEMSTATE, settings, TVIS_STATEIMAGEMASK), chosen);
    wizard.Press(IDOK);

    ASSERT_TRUE(wizard.WaitForPage("Completed")) << wizard.Text();
    wizard.Press(IDOK);
    EXPECT_TRUE(WaitUntil([&] { return uninstaller.Ended(); }, 30000)) << "the uninstaller did not end";

    EXPECT_FALSE(SomethingInstalled());
    for (HKEY root : kSettingsRoots) EXPECT_EQ(ReadDword(root, kSettingsKey, "PreferredLatencyInMicroseconds"), -1);
}

class Usage : public Installer, public ::testing::WithParamInterface<const char*> {};

TEST_P(Usage, IsShownAndNothingIsInstalled) {
    const UnattendedRun setup = RunUnattended(SetupProgram() + GetParam());
    ASSERT_TRUE(setup.finished) << "Setup did not end";
    EXPECT_EQ(setup.exit_code, 0);
    EXPECT_NE(setup.output.find("Usage: asiotwhd-setup.exe"), std::string::npos) << setup.output;
    const bool silent = std::string(GetParam()).find("/S") != std::string::npos;
    ASSERT_EQ(setup.boxes.size(), silent ? 0u : 1u) << Joined(setup.boxes);
    if (!silent) {
        EXPECT_NE(setup.boxes[0].find("Usage: asiotwhd-setup.exe"), std::string::npos) << setup.boxes[0];
        // Each paragraph one line, for the box to wrap at its width: a line is followed by an
        // empty one, the end, or an item of the list of switches.
        std::vector<std::string> lines(1);
        for (char c : setup.boxes[0]) {
            if (c == '\n') lines.emplace_back();
            else if (c != '\r') lines.back() += c;
        }
        for (size_t line = 1; line < lines.size(); ++line)
            EXPECT_TRUE(lines[line - 1].empty() || lines[line].empty() || lines[line].rfind("  /", 0) == 0)
                << "a line breaks inside a paragraph: " << lines[line - 1];
    }
    EXPECT_FALSE(SomethingInstalled());
}

INSTANTIATE_TEST_SUITE_P(Installer, Usage, ::testing::Values(" /?", " /S /?"));

struct UnknownSwitchCase {
    const char* options;
    const char* named;
};

class UnknownSwitch : public Installer, public ::testing::WithParamInterface<UnknownSwitchCase> {};

// NSIS reads its own switches in upper case only: "/s" would not be silent.
TEST_P(UnknownSwitch, IsRefusedWithTheUsage) {
    const UnattendedRun setup = RunUnattended(SetupProgram() + GetParam().options);
    ASSERT_TRUE(setup.finished) << "Setup did not end";
    EXPECT_EQ(setup.exit_code, 2);
    EXPECT_NE(setup.output.find(std::string("asiotwhd-setup.exe: ") + GetParam().named + " is not a switch of Setup."),
              std::string::npos)
        << setup.output;
    EXPECT_NE(setup.output.find("Usage: asiotwhd-setup.exe"), std::string::npos) << setup.output;
    EXPECT_FALSE(SomethingInstalled());
}

INSTANTIATE_TEST_SUITE_P(Installer, UnknownSwitch,
                         ::testing::Values(UnknownSwitchCase{" /S /bogus", "/bogus"}, UnknownSwitchCase{" /s", "/s"},
                                           UnknownSwitchCase{" /S /KEEPSETTINGS", "/KEEPSETTINGS"}));

// Ways to make the driver's registration fail, set up for the length of a test.
enum class Obstacle { kClassKeyWithoutServer, kReadOnlyDriverList };

class RegistrationObstacle {
public:
    explicit RegistrationObstacle(Obstacle obstacle) : _obstacle(obstacle) {
        if (obstacle == Obstacle::kClassKeyWithoutServer) {
            // Left from a broken installation: registration can't read which module it names.
            HKEY key;
            // Closing the handle leaves the key in place, empty: the class exists but names no
            // module.
            if (RegCreateKeyA(HKEY_CLASSES_ROOT, ClassKeyPath().c_str(), &key) == ERROR_SUCCESS) RegCloseKey(key);
            return;
        }
        // Only read access to the driver list: the class entries get written, the list entry not.
        _read_only_list.reset(new ReadOnlyKey(kAsioListPath));
    }
    ~RegistrationObstacle() {
        // Setup is expected to have removed the key already; this covers a test in which it did
        // not. The other obstacle is held by _read_only_list and ends with that member.
        if (_obstacle == Obstacle::kClassKeyWithoutServer) RegDeleteTreeA(HKEY_CLASSES_ROOT, ClassKeyPath().c_str());
    }
    RegistrationObstacle(const RegistrationObstacle&) = delete;
    RegistrationObstacle& operator=(const RegistrationObstacle&) = delete;

private:
    Obstacle _obstacle;
    // Stays null for kClassKeyWithoutServer.
    std::unique_ptr<ReadOnlyKey> _read_only_list;
};

class FailedRegistration : public Installer, public ::testing::WithParamInterface<Obstacle> {};

TEST_P(FailedRegistration, LeavesNothingInstalled) {
    // Made in the test body rather than in SetUp, because a bare class key would fail the check
    // there that nothing is installed. It is destroyed when the body ends, before TearDown makes
    // the same check.
    RegistrationObstacle obstacle(GetParam());
    const UnattendedRun setup = RunUnattended(SetupProgram() + " /S");
    ASSERT_TRUE(setup.finished) << "Setup did not end";
    EXPECT_EQ(setup.exit_code, 2);
    EXPECT_NE(setup.output.find("The driver could not be registered"), std::string::npos) << setup.output;
    // The driver says why, in its own message box (shown in silent mode too).
    ASSERT_EQ(setup.boxes.size(), 1u) << Joined(setup.boxes);
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // beginning of the message. What follows the comma is left open.
    EXPECT_EQ(setup.boxes[0].rfind("ASIO TWHDA Driver: Register Server failed (-105, ", 0), 0u) << setup.boxes[0];

    EXPECT_FALSE(FilePresent(ProgramFiles() + "\\Tarnwick"));
    EXPECT_FALSE(FilePresent(Shortcut()));
    EXPECT_FALSE(KeyPresent(HKEY_LOCAL_MACHINE, kUninstallKey));
    // The obstacle still exists at this point, so for kClassKeyWithoutServer it is Setup that must
    // have removed the key planted before it ran.
    EXPECT_FALSE(KeyPresent(HKEY_CLASSES_ROOT, ClassKeyPath()));
    EXPECT_FALSE(KeyPresent(HKEY_LOCAL_MACHINE, kAsioKeyPath));
}

INSTANTIATE_TEST_SUITE_P(Installer, FailedRegistration,
                         ::testing::Values(Obstacle::kClassKeyWithoutServer, Obstacle::kReadOnlyDriverList));

}  // namespace
