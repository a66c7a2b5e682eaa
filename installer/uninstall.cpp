// uninstall.exe: runs the uninstaller that Setup wrote beside it (uninstall.dat) from a copy in
// a temporary folder, and returns only when that copy has ended, with its exit code. The copy
// checks the switches and shows the pages. It moves this program's file into the temporary
// folder before it removes the install folder: Windows lets a running program's file be moved,
// though not deleted, while an NSIS program keeps its own file open against both.
#include <windows.h>

#include <string>

namespace {

std::wstring FolderOf(const std::wstring& path) { return path.substr(0, path.rfind(L'\\')); }

// What follows the program's name on the command line, with its leading blank.
const wchar_t* Arguments() {
    const wchar_t* rest = GetCommandLineW();
    const bool quoted = *rest == L'"';
    if (quoted) ++rest;
    while (*rest && (quoted ? *rest != L'"' : *rest != L' ' && *rest != L'\t')) ++rest;
    if (quoted && *rest) ++rest;
    return rest;
}

// Waits for the uninstaller started from `line`; its exit code, or 2 when it did not start.
DWORD RunAndWait(std::wstring line, const std::wstring& folder) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started;
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(), &startup, &started))
        return 2;
    CloseHandle(started.hThread);
    WaitForSingleObject(started.hProcess, INFINITE);
    DWORD exit_code = 2;
    GetExitCodeProcess(started.hProcess, &exit_code);
    CloseHandle(started.hProcess);
    return exit_code;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
    // Without a standard output, the uninstaller's messages go to the console of whoever
    // started this program, which the uninstaller finds as this program's.
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == nullptr || output == INVALID_HANDLE_VALUE) AttachConsole(ATTACH_PARENT_PROCESS);
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (length == 0 || length == MAX_PATH) return 2;
    const std::wstring install_folder = FolderOf(self);

    wchar_t temporary[MAX_PATH];
    const DWORD temporary_length = GetTempPathW(MAX_PATH, temporary);
    if (temporary_length == 0 || temporary_length >= MAX_PATH) return 2;
    const std::wstring work_folder =
        std::wstring(temporary) + L"AsioTwHd-uninstall-" + std::to_wstring(GetCurrentProcessId());
    const std::wstring copy = work_folder + L"\\Un.exe";
    if (!CreateDirectoryW(work_folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return 2;
    // A folder that is some process's current folder cannot be removed.
    SetCurrentDirectoryW(work_folder.c_str());
    if (!CopyFileW((install_folder + L"\\uninstall.dat").c_str(), copy.c_str(), FALSE)) {
        RemoveDirectoryW(work_folder.c_str());
        return 2;
    }

    // The last _?= names the folder to remove and ends the copy's own switches.
    const DWORD exit_code = RunAndWait(L"\"" + copy + L"\"" + Arguments() + L" _?=" + install_folder, work_folder);

    // The copy has ended and goes now; this program's file, moved here, when Windows restarts.
    DeleteFileW(copy.c_str());
    const std::wstring moved = work_folder + L"\\uninstall.exe";
    if (GetFileAttributesW(moved.c_str()) != INVALID_FILE_ATTRIBUTES)
        MoveFileExW(moved.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    if (!RemoveDirectoryW(work_folder.c_str()))
        MoveFileExW(work_folder.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    return static_cast<int>(exit_code);
}
