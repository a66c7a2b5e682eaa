// uninstall.exe: runs the uninstaller that Setup wrote beside it (uninstall.dat) from a copy in
// a temporary folder, and returns only when that copy has ended, with its exit code. The copy
// checks the switches and shows the pages. It moves this program's file into the temporary
// folder before it removes the install folder: Windows lets a running program's file be moved,
// though not deleted, while an NSIS program keeps its own file open against both.
#include <stdio.h>
#include <windows.h>

namespace {

// Room for a path and the command line made of it.
constexpr int kPathRoom = MAX_PATH;
constexpr int kLineRoom = 32768;

// Whether _snwprintf wrote all it had to, with the ending zero.
bool Whole(int written, int room) { return written >= 0 && written < room; }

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
DWORD RunAndWait(wchar_t* line, const wchar_t* folder) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started;
    if (!CreateProcessW(nullptr, line, nullptr, nullptr, TRUE, 0, nullptr, folder, &startup, &started)) return 2;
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

    wchar_t install_folder[kPathRoom];
    const DWORD length = GetModuleFileNameW(nullptr, install_folder, kPathRoom);
    if (length == 0 || length == kPathRoom) return 2;
    *wcsrchr(install_folder, L'\\') = 0;
    wchar_t temporary[kPathRoom];
    const DWORD temporary_length = GetTempPathW(kPathRoom, temporary);
    if (temporary_length == 0 || temporary_length >= kPathRoom) return 2;

    wchar_t work_folder[kPathRoom], copy[kPathRoom], data[kPathRoom], moved[kPathRoom];
    if (!Whole(_snwprintf(work_folder, kPathRoom, L"%lsAsioTwHd-uninstall-%lu", temporary, GetCurrentProcessId()),
               kPathRoom) ||
        !Whole(_snwprintf(copy, kPathRoom, L"%ls\\Un.exe", work_folder), kPathRoom) ||
        !Whole(_snwprintf(moved, kPathRoom, L"%ls\\uninstall.exe", work_folder), kPathRoom) ||
        !Whole(_snwprintf(data, kPathRoom, L"%ls\\uninstall.dat", install_folder), kPathRoom))
        return 2;
    if (!CreateDirectoryW(work_folder, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return 2;
    // A folder that is some process's current folder cannot be removed.
    SetCurrentDirectoryW(work_folder);
    if (!CopyFileW(data, copy, FALSE)) {
        RemoveDirectoryW(work_folder);
        return 2;
    }

    // The last _?= names the folder to remove and ends the copy's own switches.
    static wchar_t line[kLineRoom];
    DWORD exit_code = 2;
    if (Whole(_snwprintf(line, kLineRoom, L"\"%ls\"%ls _?=%ls", copy, Arguments(), install_folder), kLineRoom))
        exit_code = RunAndWait(line, work_folder);

    // The copy has ended and goes now; this program's file, moved here, when Windows restarts.
    DeleteFileW(copy);
    if (GetFileAttributesW(moved) != INVALID_FILE_ATTRIBUTES) MoveFileExW(moved, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    if (!RemoveDirectoryW(work_folder)) MoveFileExW(work_folder, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    return static_cast<int>(exit_code);
}
