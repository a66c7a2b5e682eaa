// Another process that holds what the troubleshooting log needs (tests/programs/log_holder.cpp),
// as a hung host, an editor that shares nothing, or a tail program would.
#pragma once

#include <windows.h>
#include <string>

#include "tests/support/started_program.h"

class LogHolder {
public:
    // `what`: "mutex" the log's mutex, "exclusive" `file` shared with nobody, "reader" `file`
    // open without FILE_SHARE_DELETE. Held until Let() or the object goes.
    LogHolder(const std::string& what, const std::string& file);
    ~LogHolder();
    LogHolder(const LogHolder&) = delete;
    LogHolder& operator=(const LogHolder&) = delete;

    // Waits until it holds; false when it never did (Errors() says why).
    bool Holding() const { return _program.WaitForOutput("holding", 20000); }
    bool StillHolding() { return !_program.Ended(); }
    void Let() { SetEvent(_go); }
    std::string Errors() const { return _program.Errors(); }

private:
    std::string _go_name;
    HANDLE _go;
    StartedProgram _program;
};
