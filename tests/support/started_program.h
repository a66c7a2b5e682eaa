// A Windows program started in the test prefix and not waited for: the test works with it
// while it runs. It and the programs it started (an NSIS uninstaller hands its work to a copy
// of itself) are ended if still running when this goes.
#pragma once

#include <windows.h>
#include <string>
#include <vector>

class StartedProgram {
public:
    // `output`, when given, becomes the program's standard output and standard error.
    explicit StartedProgram(const std::string& command_line, HANDLE output = nullptr);
    ~StartedProgram();
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    bool started() const { return _process != nullptr; }
    // The program's process and those of the programs it started, as far as seen so far.
    const std::vector<DWORD>& ids() const { return _ids; }
    // Looks for programs that the program, or one it started, has started since the last look.
    void WatchChildren();
    // True once the program and every program it started have ended.
    bool Ended();
    // The program's exit code once it has ended, -1 while it runs or when it never started.
    long ExitCode() const;

private:
    HANDLE _process = nullptr;
    std::vector<DWORD> _ids;
    std::vector<HANDLE> _children;
};
