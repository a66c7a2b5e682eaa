// Runs a program with nobody at the screen: its output is collected and every message box it
// shows is read and answered with OK (headless, a message box would wait forever).
#pragma once

#include <windows.h>
#include <string>
#include <vector>

struct UnattendedRun {
    bool finished = false;  // false: it or a program it started was still running at the timeout
    long exit_code = -1;    // of the program itself
    std::string output;     // what it wrote to its standard output, then to its standard error
    std::vector<std::string> boxes;  // "caption: text" of each message box answered, in order
};

// Runs `command_line` and waits for it and for the programs it starts (an NSIS uninstaller
// hands its work to a copy of itself); whatever is still running at `timeout_ms` is ended.
// Answers only dialogs of those programs: meant for programs that show no other dialog.
UnattendedRun RunUnattended(const std::string& command_line, DWORD timeout_ms = 60000);
