/*
 * Runs the setup program and the control panel for the installer's tests, and clears up after the
 * uninstaller. UninstallerCopies saves the list of pending file renames when constructed; its
 * destructor deletes the uninstaller's temporary folders and then puts that list back. It must
 * therefore be made before an uninstaller runs and go after the uninstaller has ended. The waits
 * for other programs are bounded, so one that hangs gives a failed result instead of a hung test.
 */
#include "tests/support/installation.h"

#include <gtest/gtest.h>

#include "tests/support/driver_module.h"
#include "tests/support/wait_until.h"

namespace {

constexpr char kSessionManagerKey[] = "System\\CurrentControlSet\\Control\\Session Manager";
constexpr char kPendingValue[] = "PendingFileRenameOperations";

}  // namespace

std::string SetupProgram() { return "\"" + ProgramFolder() + "..\\ship\\asiotwhd-setup.exe\""; }

// Taken by value because CreateProcess wants a command line it may write to, and so gets this
// function's own copy.
long RunAndWaitForItAlone(std::string command) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
        return -1;
    CloseHandle(started.hThread);
    const bool ended = WaitForSingleObject(started.hProcess, 60000) == WAIT_OBJECT_0;
    DWORD exit_code = 1;
    // After a timeout this reads STILL_ACTIVE, which is dropped: the process is ended and -1
    // returned.
    GetExitCodeProcess(started.hProcess, &exit_code);
    if (!ended) TerminateProcess(started.hProcess, 1);
    CloseHandle(started.hProcess);
    return ended ? static_cast<long>(exit_code) : -1;
}

UninstallerCopies::UninstallerCopies() {
    DWORD size = 0;
    // Without a buffer the call just tells the size in bytes. When there is no such value,
    // _had_list stays false and the destructor deletes the value instead of writing one.
    _had_list = RegGetValueA(HKEY_LOCAL_MACHINE, kSessionManagerKey, kPendingValue, RRF_RT_REG_MULTI_SZ, nullptr,
                             nullptr, &size) == ERROR_SUCCESS;
    _list.resize(size);
    if (_had_list && RegGetValueA(HKEY_LOCAL_MACHINE, kSessionManagerKey, kPendingValue, RRF_RT_REG_MULTI_SZ, nullptr,
                                  _list.data(), &size) != ERROR_SUCCESS)
        _list.clear();
}

UninstallerCopies::~UninstallerCopies() {
    char temporary[MAX_PATH];
    GetTempPathA(MAX_PATH, temporary);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((std::string(temporary) + "AsioTwHd-uninstall-*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string folder = std::string(temporary) + found.cFileName;
            // RemoveDirectory takes empty folders only, so the two files go first; a folder that
            // holds anything else stays.
            DeleteFileA((folder + "\\Un.exe").c_str());
            DeleteFileA((folder + "\\uninstall.exe").c_str());
            RemoveDirectoryA(folder.c_str());
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    if (_had_list)
        RegSetValueExA(key, kPendingValue, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(_list.data()),
                       static_cast<DWORD>(_list.size()));
    else
        RegDeleteValueA(key, kPendingValue);
    RegCloseKey(key);
}

std::string Lower(std::string text) {
    // Through unsigned char, because tolower is undefined for the negative values that characters
    // above 0x7F have where char is signed.
    for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

void CloseOpenedPanel(const std::string& program) {
    HWND panel = nullptr;
    if (!WaitUntil([&] { return (panel = FindWindowA(nullptr, "ASIO TWHDA Control Panel")) != nullptr; }, 30000)) {
        ADD_FAILURE() << "the control panel did not open";
        return;
    }
    DWORD id = 0;
    GetWindowThreadProcessId(panel, &id);
    // Opened before the panel is told to close: the handle stays valid for the wait after the
    // process has ended, whereas its id could by then belong to another.
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, id);
    if (!process) {
        ADD_FAILURE() << "the control panel's process cannot be opened";
        return;
    }
    char image[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    EXPECT_TRUE(QueryFullProcessImageNameA(process, 0, image, &size));
    EXPECT_EQ(Lower(image), Lower(program));
    // Posted rather than sent, so that this thread does not wait inside the panel's own handling
    // of the command; the wait below has the time limit.
    PostMessageA(panel, WM_COMMAND, IDCANCEL, 0);
    EXPECT_EQ(WaitForSingleObject(process, 30000), WAIT_OBJECT_0) << "the control panel did not end";
    CloseHandle(process);
}
