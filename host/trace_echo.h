// The driver's debugger trace lines, shown as they are written. OutputDebugStringA raises
// DBG_PRINTEXCEPTION_C with the text when no debugger is attached; a vectored handler sees it
// first and lets the program go on.
#pragma once

#include <windows.h>

class TraceEcho {
public:
    // Prints where the driver's TraceFlags stand, then every trace line from now on.
    TraceEcho();
    ~TraceEcho();
    TraceEcho(const TraceEcho&) = delete;
    TraceEcho& operator=(const TraceEcho&) = delete;

private:
    PVOID _handler;
};
