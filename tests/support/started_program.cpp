#include "tests/support/started_program.h"

#include <tlhelp32.h>
#include <algorithm>

#include "tests/support/wait_until.h"

namespace {

bool Over(HANDLE process) { return WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }

ULONGLONG CreationTime(HANDLE process) {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    return static_cast<ULONGLONG>(created.dwHighDateTime) << 32 | created.dwLowDateTime;
}

// The variables' values before they were changed for the child, to put back afterwards.
std::vector<std::pair<std::string, std::string>> SetEnvironment(const std::vector<std::string>& environment) {
    std::vector<std::pair<std::string, std::string>> previous;
    for (const std::string& entry : environment) {
        const std::string name = entry.substr(0, entry.find('='));
        char value[1024];
        const DWORD length = GetEnvironmentVariableA(name.c_str(), value, sizeof value);
        previous.push_back({name, length && length < sizeof value ? value : ""});
        SetEnvironmentVariableA(name.c_str(), entry.substr(name.size() + 1).c_str());
    }
    return previous;
}

void RestoreEnvironment(const std::vector<std::pair<std::string, std::string>>& previous) {
    for (const auto& variable : previous)
        SetEnvironmentVariableA(variable.first.c_str(), variable.second.empty() ? nullptr : variable.second.c_str());
}

}  // namespace

StartedProgram::StartedProgram(const std::string& command_line, const std::vector<std::string>& environment,
                               DWORD flags) {
    // Wine starts the desktop's process (explorer.exe) from the first program that needs the
    // desktop; it lives as long as the session and keeps that program's standard handles.
    // Started from here, it neither holds the program's pipes open nor passes for its child.
    GetDesktopWindow();
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE out_write = nullptr, err_write = nullptr;
    if (!CreatePipe(&_out.pipe, &out_write, &inherit, 0) || !CreatePipe(&_err.pipe, &err_write, &inherit, 0)) {
        if (out_write) CloseHandle(out_write);
        return;
    }
    SetHandleInformation(_out.pipe, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(_err.pipe, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out_write;
    startup.hStdError = err_write;
    // UTF-8, so that a test can hand a program paths beyond the ANSI code page.
    std::vector<wchar_t> line(command_line.size() + 1, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, command_line.c_str(), -1, line.data(), static_cast<int>(line.size()));
    const auto previous = SetEnvironment(environment);
    PROCESS_INFORMATION process;
    const bool created =
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr, &startup, &process);
    RestoreEnvironment(previous);
    // Only the program holds the write ends now: the pipes end when it and whoever inherited
    // them have gone.
    CloseHandle(out_write);
    CloseHandle(err_write);
    if (!created) return;
    CloseHandle(process.hThread);
    _processes.push_back(process.hProcess);
    _ids.push_back(process.dwProcessId);
    Read(&_out);
    Read(&_err);
}

StartedProgram::~StartedProgram() {
    End();
    for (HANDLE process : _processes) CloseHandle(process);
    for (Stream* stream : {&_out, &_err})
        if (stream->pipe) CloseHandle(stream->pipe);
}

void StartedProgram::Read(Stream* stream) { stream->thread = CreateThread(nullptr, 0, ReadAll, stream, 0, nullptr); }

DWORD WINAPI StartedProgram::ReadAll(void* context) {
    Stream* stream = static_cast<Stream*>(context);
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(stream->pipe, buffer, sizeof buffer, &read, nullptr) && read > 0) {
        EnterCriticalSection(&stream->lock);
        stream->text.append(buffer, read);
        LeaveCriticalSection(&stream->lock);
    }
    return 0;
}

std::string StartedProgram::Stream::Text() const {
    EnterCriticalSection(&lock);
    std::string copy = text;
    LeaveCriticalSection(&lock);
    return copy;
}

bool StartedProgram::WaitForOutput(const std::string& text, DWORD timeout_ms) const {
    return WaitUntil([&] { return Output().find(text) != std::string::npos; }, timeout_ms);
}

void StartedProgram::WatchChildren() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return;
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        const auto parent = std::find(_ids.begin(), _ids.end(), entry.th32ParentProcessID);
        const bool known = std::find(_ids.begin(), _ids.end(), entry.th32ProcessID) != _ids.end();
        if (parent == _ids.end() || known) continue;
        HANDLE process =
            OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        if (!process) continue;
        // Process ids are reused: a process older than its parent was started by an earlier
        // holder of the parent's id.
        if (CreationTime(process) < CreationTime(_processes[parent - _ids.begin()])) {
            CloseHandle(process);
            continue;
        }
        _ids.push_back(entry.th32ProcessID);
        _processes.push_back(process);
    }
    CloseHandle(snapshot);
}

bool StartedProgram::Ended() {
    if (!started()) return true;
    WatchChildren();
    if (!Over(_processes.front())) return false;
    // A program starts its children before it ends: a look after it ended sees them all.
    WatchChildren();
    return std::all_of(_processes.begin(), _processes.end(), Over);
}

long StartedProgram::ExitCode() const {
    DWORD code = 0;
    if (!started() || !Over(_processes.front()) || !GetExitCodeProcess(_processes.front(), &code)) return -1;
    return static_cast<long>(code);
}

long StartedProgram::Wait(DWORD timeout_ms) {
    if (!started()) return -1;
    // The program's own end is waited for without polling, so that the look for its children
    // takes no time from what it does meanwhile.
    const DWORD start = GetTickCount();
    if (WaitForSingleObject(_processes.front(), timeout_ms) == WAIT_OBJECT_0)
        WaitUntil([&] { return Ended(); }, timeout_ms - std::min(timeout_ms, GetTickCount() - start));
    const long code = ExitCode();
    End();
    return code;
}

// In the order they were started, looking for what each started once it is over: a program
// that has ended starts no more.
void StartedProgram::End() {
    for (size_t i = 0; i < _processes.size(); ++i) {
        if (!Over(_processes[i])) {
            TerminateProcess(_processes[i], 1);
            WaitForSingleObject(_processes[i], 5000);
        }
        WatchChildren();
    }
    for (Stream* stream : {&_out, &_err}) {
        if (!stream->thread) continue;
        // The pipe ends once every process that inherited it has gone too.
        WaitForSingleObject(stream->thread, 5000);
        CloseHandle(stream->thread);
        stream->thread = nullptr;
    }
}

ProgramRun RunCaptured(const std::string& command_line, const std::vector<std::string>& environment,
                       DWORD timeout_ms) {
    StartedProgram program(command_line, environment);
    const long code = program.Wait(timeout_ms);
    return {code, program.Output(), program.Errors()};
}

long Regsvr32(const std::string& dll, bool unregister) {
    char system[MAX_PATH];
    GetSystemDirectoryA(system, MAX_PATH);
    const std::string command =
        std::string("\"") + system + "\\regsvr32.exe\" /s " + (unregister ? "/u " : "") + "\"" + dll + "\"";
    return RunCaptured(command).exit_code;
}
