#include "tests/support/started_program.h"

#include <tlhelp32.h>
#include <algorithm>

namespace {

bool Over(HANDLE process) { return WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }

}  // namespace

StartedProgram::StartedProgram(const std::string& command_line, HANDLE output) {
    std::vector<char> line(command_line.begin(), command_line.end());
    line.push_back('\0');
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    if (output) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = output;
        startup.hStdError = output;
    }
    PROCESS_INFORMATION process;
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, output != nullptr, 0, nullptr, nullptr, &startup,
                        &process))
        return;
    CloseHandle(process.hThread);
    _process = process.hProcess;
    _ids.push_back(process.dwProcessId);
}

StartedProgram::~StartedProgram() {
    if (!_process) return;
    WatchChildren();
    _children.push_back(_process);
    for (HANDLE process : _children) {
        if (!Over(process)) {
            TerminateProcess(process, 1);
            WaitForSingleObject(process, INFINITE);
        }
        CloseHandle(process);
    }
}

void StartedProgram::WatchChildren() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return;
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        const bool child = std::find(_ids.begin(), _ids.end(), entry.th32ParentProcessID) != _ids.end();
        const bool known = std::find(_ids.begin(), _ids.end(), entry.th32ProcessID) != _ids.end();
        if (!child || known) continue;
        HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, entry.th32ProcessID);
        if (!process) continue;
        _ids.push_back(entry.th32ProcessID);
        _children.push_back(process);
    }
    CloseHandle(snapshot);
}

bool StartedProgram::Ended() {
    if (!_process) return true;
    WatchChildren();
    if (!Over(_process)) return false;
    // A program starts its children before it ends: a look after it ended sees them all.
    WatchChildren();
    return std::all_of(_children.begin(), _children.end(), Over);
}

long StartedProgram::ExitCode() const {
    DWORD code = 0;
    if (!_process || !Over(_process) || !GetExitCodeProcess(_process, &code)) return -1;
    return static_cast<long>(code);
}
