// A program that a test starts in the prefix. Its standard output and error are read into
// strings as it runs, and the programs it starts in turn are looked for (an NSIS uninstaller
// hands its work to a copy of itself). Whatever of them still runs when the object goes is
// ended, so a hung program fails the test instead of hanging it.
#pragma once

#include <windows.h>
#include <string>
#include <vector>

class StartedProgram {
public:
    // Starts `command_line` (UTF-8) with `environment` ("NAME=VALUE" entries) added to this process's
    // own; `flags` go to CreateProcess. started() tells whether that worked.
    explicit StartedProgram(const std::string& command_line, const std::vector<std::string>& environment = {},
                            DWORD flags = 0);
    ~StartedProgram();
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    bool started() const { return !_processes.empty(); }
    DWORD id() const { return _ids.empty() ? 0 : _ids.front(); }
    // The program's process and those of the programs it started, as far as seen so far.
    const std::vector<DWORD>& ids() const { return _ids; }
    std::string Output() const { return _out.Text(); }
    std::string Errors() const { return _err.Text(); }
    // True once the standard output holds `text`; false after `timeout_ms`.
    bool WaitForOutput(const std::string& text, DWORD timeout_ms) const;
    // True once the program and every program it started have ended.
    bool Ended();
    // The program's exit code once it has ended, -1 while it runs or when it never started.
    long ExitCode() const;
    // Waits up to `timeout_ms` for the program and every program it started, ends whatever
    // still runs then, and reads the rest of the output. The program's exit code; -1 when it
    // had not ended in time.
    long Wait(DWORD timeout_ms);

private:
    struct Stream {
        Stream() { InitializeCriticalSection(&lock); }
        ~Stream() { DeleteCriticalSection(&lock); }
        std::string Text() const;

        HANDLE pipe = nullptr;
        HANDLE thread = nullptr;
        std::string text;
        mutable CRITICAL_SECTION lock;
    };
    static DWORD WINAPI ReadAll(void* stream);
    static void Read(Stream* stream);
    void WatchChildren();
    void End();

    std::vector<HANDLE> _processes;  // the program's first, then as seen
    std::vector<DWORD> _ids;         // in the same order
    Stream _out, _err;
};

struct ProgramRun {
    long exit_code;
    std::string out;
    std::string err;
};

// Runs `command_line` to its end, or for `timeout_ms` at most.
ProgramRun RunCaptured(const std::string& command_line, const std::vector<std::string>& environment = {},
                       DWORD timeout_ms = 60000);

// regsvr32 of the prefix, silent, on `dll`; `unregister` adds /u. Returns its exit code.
long Regsvr32(const std::string& dll, bool unregister = false);
