// Captures the driver's debugger trace lines: OutputDebugStringA raises
// DBG_PRINTEXCEPTION_C, which a vectored exception handler sees with the exact text.
#pragma once

#include <string>
#include <vector>

class TraceCapture {
public:
    TraceCapture();
    ~TraceCapture();
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    std::vector<std::string> Lines() const;
};
