/*
 * Collects debugger output into one list shared by the process, guarded by a lock because the
 * handler runs on whichever thread prints. Constructing a capture empties the list and then
 * installs the handler; destroying it removes the handler. There is one handler variable, so
 * captures must not overlap.
 */
#include "tests/support/trace_capture.h"

#include <windows.h>

namespace {

constexpr DWORD kDbgPrintException = 0x40010006;

CRITICAL_SECTION* Lock() {
    static CRITICAL_SECTION lock;
    static bool ready = (InitializeCriticalSection(&lock), true);
    (void)ready;
    return &lock;
}

std::vector<std::string>& Captured() {
    static std::vector<std::string> lines;
    return lines;
}

LONG CALLBACK OnException(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    if (record->ExceptionCode != kDbgPrintException || record->NumberParameters < 2)
        return EXCEPTION_CONTINUE_SEARCH;
    const char* text = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
    // For "abc" the record holds 4 and 3 characters are kept; a 0 gives an empty line instead of
    // wrapping around.
    size_t length = record->ExceptionInformation[0];
    // The length counts the terminator.
    std::string line(text, length > 0 ? length - 1 : 0);
    EnterCriticalSection(Lock());
    Captured().push_back(line);
    LeaveCriticalSection(Lock());
    // Marks the exception handled: the printing thread resumes, and no later handler sees it.
    return EXCEPTION_CONTINUE_EXECUTION;
}

PVOID handler;

}  // namespace

TraceCapture::TraceCapture() {
    EnterCriticalSection(Lock());
    Captured().clear();
    LeaveCriticalSection(Lock());
    handler = AddVectoredExceptionHandler(1, OnException);
}

TraceCapture::~TraceCapture() { RemoveVectoredExceptionHandler(handler); }

std::vector<std::string> TraceCapture::Lines() const {
    EnterCriticalSection(Lock());
    std::vector<std::string> lines = Captured();
    LeaveCriticalSection(Lock());
    return lines;
}
