// A program started with its standard output and error read into strings as it runs, so that
// a test can wait for what it prints, send it a console event and read its exit code. The
// program is ended if it is still running when the object goes, so a hung one fails the test
// instead of hanging it.
#pragma once

#include <windows.h>
#include <string>
#include <vector>

class ChildProgram {
public:
    // Starts `command_line` with `environment` ("NAME=VALUE" entries) added to this process's
    // own; `flags` go to CreateProcess. started() tells whether that worked.
    ChildProgram(const std::string& command_line, const std::vector<std::string>& environment = {},
                 DWORD flags = 0);
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    bool started() const { return _process != nullptr; }
    DWORD id() const { return _id; }
    std::string Output() const;
    std::string Errors() const;
    // True once the standard output holds `text`; false after `timeout_ms`.
    bool WaitForOutput(const std::string& text, DWORD timeout_ms) const;
    // The exit code once the program ended and its output is read; -1 when it had not ended
    // within `timeout_ms` (it is then ended).
    long Wait(DWORD timeout_ms);

private:
    struct Stream {
        HANDLE pipe = nullptr;
        HANDLE thread = nullptr;
        std::string text;
    };
    static DWORD WINAPI ReadAll(void* context);
    void Collect(Stream* stream);
    void CloseStreams();

    HANDLE _process = nullptr;
    DWORD _id = 0;
    Stream _out, _err;
    mutable CRITICAL_SECTION _lock;
};

struct ProgramRun {
    long exit_code;
    std::string out;
    std::string err;
};

// Runs `command_line` to its end under a watchdog of `timeout_ms`.
ProgramRun RunCaptured(const std::string& command_line, const std::vector<std::string>& environment = {},
                       DWORD timeout_ms = 60000);
