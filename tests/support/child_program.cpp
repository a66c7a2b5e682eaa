/*
 * Runs a child process with its output and error streams sent into two pipes, each drained by a
 * thread of its own so that a full pipe cannot stall the child. The threads append to the two
 * texts under one lock, so the text can be read while the child runs. Wait ends the run and joins
 * the readers, after which the text is complete.
 */
#include "tests/support/child_program.h"

#include "tests/support/wait_until.h"

namespace {

// Points into the ChildProgram, which has to outlive the reading thread. The thread deletes it
// when done.
struct Reader {
    HANDLE pipe;
    std::string* text;
    CRITICAL_SECTION* lock;
};

// The variables' values before they were changed for the child, to put back afterwards.
std::vector<std::pair<std::string, std::string>> SetEnvironment(const std::vector<std::string>& environment) {
    std::vector<std::pair<std::string, std::string>> previous;
    for (const std::string& entry : environment) {
        // An entry must contain an equals sign, and the first one splits it: A=b=c sets A to b=c.
        const std::string name = entry.substr(0, entry.find('='));
        char value[1024];
        const DWORD length = GetEnvironmentVariableA(name.c_str(), value, sizeof value);
        // An unset variable is kept as an empty string, which RestoreEnvironment turns back into a
        // removal.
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

ChildProgram::ChildProgram(const std::string& command_line, const std::vector<std::string>& environment,
                           DWORD flags) {
    InitializeCriticalSection(&_lock);
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE out_write = nullptr, err_write = nullptr;
    if (!CreatePipe(&_out.pipe, &out_write, &inherit, 0) || !CreatePipe(&_err.pipe, &err_write, &inherit, 0)) return;
    // The write ends must be inheritable for the child to use them, but the read ends stay private
    // to this process.
    SetHandleInformation(_out.pipe, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(_err.pipe, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out_write;
    startup.hStdError = err_write;
    // CreateProcessA takes a non-const command line, so it gets a writable, terminated copy.
    std::vector<char> line(command_line.begin(), command_line.end());
    line.push_back('\0');
    // The child inherits this process's environment, so the variables are changed just for the
    // call and put back whether or not it succeeds.
    const auto previous = SetEnvironment(environment);
    PROCESS_INFORMATION process;
    const bool created =
        CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr, &startup, &process);
    RestoreEnvironment(previous);
    // Unless this process closes its own write ends, the readers would not see the end of the pipe
    // after the child exits.
    CloseHandle(out_write);
    CloseHandle(err_write);
    if (!created) return;
    CloseHandle(process.hThread);
    _process = process.hProcess;
    _id = process.dwProcessId;
    Collect(&_out);
    Collect(&_err);
}

ChildProgram::~ChildProgram() {
    if (_process) {
        if (WaitForSingleObject(_process, 0) != WAIT_OBJECT_0) TerminateProcess(_process, 1);
        CloseHandle(_process);
    }
    // Comes after the child has been ended, so the pipes can run dry, and before the lock the
    // readers use is deleted.
    CloseStreams();
    DeleteCriticalSection(&_lock);
}

void ChildProgram::Collect(Stream* stream) {
    Reader* reader = new Reader{stream->pipe, &stream->text, &_lock};
    stream->thread = CreateThread(nullptr, 0, ReadAll, reader, 0, nullptr);
    // With no thread to delete it, the reader is still owned here.
    if (!stream->thread) delete reader;
}

DWORD WINAPI ChildProgram::ReadAll(void* context) {
    Reader* reader = static_cast<Reader*>(context);
    char buffer[4096];
    DWORD read = 0;
    // The read fails once the last write end is closed, which ends the loop.
    while (ReadFile(reader->pipe, buffer, sizeof buffer, &read, nullptr) && read > 0) {
        EnterCriticalSection(reader->lock);
        reader->text->append(buffer, read);
        LeaveCriticalSection(reader->lock);
    }
    delete reader;
    return 0;
}

void ChildProgram::CloseStreams() {
    for (Stream* stream : {&_out, &_err}) {
        // The pipe ends when the program and every process that inherited it have gone.
        if (stream->thread) {
            WaitForSingleObject(stream->thread, 5000);
            CloseHandle(stream->thread);
            stream->thread = nullptr;
        }
        if (stream->pipe) CloseHandle(stream->pipe);
        stream->pipe = nullptr;
    }
}

std::string ChildProgram::Output() const {
    EnterCriticalSection(&_lock);
    std::string text = _out.text;
    LeaveCriticalSection(&_lock);
    return text;
}

std::string ChildProgram::Errors() const {
    EnterCriticalSection(&_lock);
    std::string text = _err.text;
    LeaveCriticalSection(&_lock);
    return text;
}

bool ChildProgram::WaitForOutput(const std::string& text, DWORD timeout_ms) const {
    // Searches the whole text each time, so a phrase split over two reads is found too.
    return WaitUntil([&] { return Output().find(text) != std::string::npos; }, timeout_ms);
}

// Gives -1 if the program did not start or had to be terminated at the timeout.
long ChildProgram::Wait(DWORD timeout_ms) {
    if (!_process) return -1;
    if (WaitForSingleObject(_process, timeout_ms) != WAIT_OBJECT_0) {
        TerminateProcess(_process, 1);
        WaitForSingleObject(_process, 5000);
        CloseStreams();
        return -1;
    }
    DWORD code = static_cast<DWORD>(-1);
    GetExitCodeProcess(_process, &code);
    CloseStreams();
    // Codes above the signed range turn negative: 0xC0000005 becomes -1073741819.
    return static_cast<long>(code);
}

ProgramRun RunCaptured(const std::string& command_line, const std::vector<std::string>& environment,
                       DWORD timeout_ms) {
    ChildProgram program(command_line, environment);
    // Waiting first lets the readers finish before the texts are copied.
    const long code = program.Wait(timeout_ms);
    return {code, program.Output(), program.Errors()};
}
