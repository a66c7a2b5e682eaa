#include "tests/support/unattended_run.h"

#include <tlhelp32.h>
#include <algorithm>

#include "tests/support/wait_until.h"

namespace {

std::string WindowText(HWND window) {
    char text[1024] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

bool HasClass(HWND window, const char* name) {
    char found[64] = {};
    GetClassNameA(window, found, sizeof found);
    return lstrcmpiA(found, name) == 0;
}

struct Watched {
    std::vector<DWORD> ids;
    std::vector<HANDLE> processes;
    std::vector<std::string>* boxes;
};

BOOL CALLBACK CollectStaticText(HWND child, LPARAM text) {
    const std::string part = WindowText(child);
    if (HasClass(child, "Static") && !part.empty()) *reinterpret_cast<std::string*>(text) += part;
    return TRUE;
}

// A visible dialog of a watched process is a message box: its text is recorded and OK
// pressed. The box hides as it ends, so the next pass does not see it again.
BOOL CALLBACK AnswerBox(HWND window, LPARAM watched_address) {
    Watched& watched = *reinterpret_cast<Watched*>(watched_address);
    DWORD id = 0;
    GetWindowThreadProcessId(window, &id);
    if (std::find(watched.ids.begin(), watched.ids.end(), id) == watched.ids.end()) return TRUE;
    if (!HasClass(window, "#32770") || !IsWindowVisible(window)) return TRUE;
    std::string text;
    EnumChildWindows(window, CollectStaticText, reinterpret_cast<LPARAM>(&text));
    watched.boxes->push_back(WindowText(window) + ": " + text);
    SendMessageA(window, WM_COMMAND, IDOK, 0);
    return TRUE;
}

// Adds the programs that the watched ones started since the last look.
void WatchChildren(Watched& watched) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return;
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        const bool child = std::find(watched.ids.begin(), watched.ids.end(), entry.th32ParentProcessID) !=
                           watched.ids.end();
        const bool known = std::find(watched.ids.begin(), watched.ids.end(), entry.th32ProcessID) != watched.ids.end();
        if (!child || known) continue;
        HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, entry.th32ProcessID);
        if (!process) continue;
        watched.ids.push_back(entry.th32ProcessID);
        watched.processes.push_back(process);
    }
    CloseHandle(snapshot);
}

bool AllEnded(const Watched& watched) {
    for (HANDLE process : watched.processes)
        if (WaitForSingleObject(process, 0) != WAIT_OBJECT_0) return false;
    return true;
}

std::string ReadAll(HANDLE file) {
    std::string text;
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) text.append(chunk, got);
    return text;
}

}  // namespace

UnattendedRun RunUnattended(const std::string& command_line, DWORD timeout_ms) {
    UnattendedRun run;
    char folder[MAX_PATH];
    char name[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    GetTempFileNameA(folder, "out", 0, name);
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE output = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                &inherited, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (output == INVALID_HANDLE_VALUE) return run;

    std::vector<char> line(command_line.begin(), command_line.end());
    line.push_back('\0');
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = output;
    startup.hStdError = output;
    PROCESS_INFORMATION started;
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started)) {
        CloseHandle(output);
        return run;
    }
    CloseHandle(started.hThread);
    Watched watched{{started.dwProcessId}, {started.hProcess}, &run.boxes};
    run.finished = WaitUntil(
        [&] {
            EnumWindows(AnswerBox, reinterpret_cast<LPARAM>(&watched));
            WatchChildren(watched);
            if (!AllEnded(watched)) return false;
            // A program starts its children before it ends: a look after it ended sees them all.
            WatchChildren(watched);
            return AllEnded(watched);
        },
        timeout_ms);
    DWORD code = 0;
    if (run.finished && GetExitCodeProcess(started.hProcess, &code)) run.exit_code = static_cast<long>(code);
    for (HANDLE process : watched.processes) {
        if (!run.finished) TerminateProcess(process, 1);
        CloseHandle(process);
    }
    run.output = ReadAll(output);
    CloseHandle(output);
    return run;
}
