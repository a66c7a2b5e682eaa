/*
 * Echoes debug strings by catching the exception that carries them. A TraceEcho prints the
 * registry's trace flags, then registers OnException for the whole process; the echo lasts until
 * the object is destroyed. OnException runs on the thread that raised the exception.
 */
#include "host/trace_echo.h"

#include <cstdio>
#include <string>

#include "common/settings.h"
#include "host/output.h"

namespace {

constexpr DWORD kDbgPrintException = 0x40010006;
constexpr DWORD kInitialTraceFlags = 0x10;

LONG CALLBACK OnException(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    // Other exceptions are passed on to the next handler untouched.
    if (record->ExceptionCode != kDbgPrintException || record->NumberParameters < 2) return EXCEPTION_CONTINUE_SEARCH;
    // The length counts the terminator; the driver's lines end in a line break of their own.
    const size_t length = record->ExceptionInformation[0];
    // Element 0 is the length, element 1 the text's address: "ab" and a line feed arrive with
    // length 4, are copied as 3 characters and trimmed to "ab".
    std::string line(reinterpret_cast<const char*>(record->ExceptionInformation[1]), length > 0 ? length - 1 : 0);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    Print("  trace: %s\n", line.c_str());
    return EXCEPTION_CONTINUE_EXECUTION;
}

void PrintTraceFlags() {
    DWORD flags = 0;
    DWORD size = sizeof flags;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, kSettingsKey, kTraceFlagsValue, RRF_RT_REG_DWORD, nullptr, &flags, &size) ==
        ERROR_SUCCESS) {
        Print("%-13s0x%08lX (HKLM\\%s); the driver's trace lines follow\n", kTraceFlagsValue,
              static_cast<unsigned long>(flags), kSettingsKey);
    } else {
        Print("%-13snot set (HKLM\\%s): the driver keeps 0x%02lX; its trace lines follow\n", kTraceFlagsValue,
              kSettingsKey, static_cast<unsigned long>(kInitialTraceFlags));
    }
}

}  // namespace

TraceEcho::TraceEcho() {
    PrintTraceFlags();
    // A nonzero first argument puts the handler ahead of those already registered.
    _handler = AddVectoredExceptionHandler(1, OnException);
}

TraceEcho::~TraceEcho() {
    if (_handler) RemoveVectoredExceptionHandler(_handler);
}
