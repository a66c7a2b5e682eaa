#include "tests/support/installation.h"

#include "tests/support/driver_module.h"

namespace {

constexpr char kSessionManagerKey[] = "System\\CurrentControlSet\\Control\\Session Manager";
constexpr char kPendingValue[] = "PendingFileRenameOperations";

}  // namespace

std::string SetupProgram() { return "\"" + ProgramFolder() + "..\\ship\\asiotwhd-setup.exe\""; }

long RunAndWaitForItAlone(std::string command) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
        return -1;
    CloseHandle(started.hThread);
    const bool ended = WaitForSingleObject(started.hProcess, 60000) == WAIT_OBJECT_0;
    DWORD exit_code = 1;
    GetExitCodeProcess(started.hProcess, &exit_code);
    if (!ended) TerminateProcess(started.hProcess, 1);
    CloseHandle(started.hProcess);
    return ended ? static_cast<long>(exit_code) : -1;
}

UninstallerCopies::UninstallerCopies() {
    DWORD size = 0;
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
