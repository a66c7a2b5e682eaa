/*
 * Builds one printable line from a system error code: the system's text, trimmed, with the number
 * after it.
 */
#include "host/system_error.h"

#include <cstdio>

#include "host/utf8.h"

std::string SystemMessage(DWORD code) {
    wchar_t text[512];
    // No arguments are passed, so inserts such as %1 must stay unexpanded.
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                  512, nullptr);
    // The system's texts end in a period and a line break.
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' ')) --length;
    char number[32];
    // Win32 code 5 prints as 5, HRESULT 0x80070005 in hex.
    snprintf(number, sizeof number, code > 0xFFFF ? "0x%08lX" : "%lu", static_cast<unsigned long>(code));
    if (length == 0) return std::string("error ") + number;
    return Utf8FromWide(text, static_cast<int>(length)) + " (error " + number + ")";
}
