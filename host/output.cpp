/*
 * Formats printf-style text into one string and hands it to a console as wide characters, or to
 * the C stream as UTF-8 bytes when GetConsoleMode finds no console behind the handle.
 */
#include "host/output.h"

#include <windows.h>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "host/utf8.h"

namespace {

void Write(FILE* stream, DWORD handle_id, const char* format, va_list args) {
    va_list again;
    // The measuring pass uses up args, so the second pass needs a copy of its own. A formatting
    // error gives a negative length and leaves the text empty.
    va_copy(again, args);
    const int length = vsnprintf(nullptr, 0, format, args);
    std::string text(static_cast<size_t>(length > 0 ? length : 0), '\0');
    if (length > 0) vsnprintf(&text[0], text.size() + 1, format, again);
    va_end(again);
    HANDLE handle = GetStdHandle(handle_id);
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) {
        const std::wstring wide = WideFromUtf8(text);
        DWORD written = 0;
        WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    } else {
        fwrite(text.data(), 1, text.size(), stream);
    }
}

}  // namespace

void Print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Write(stdout, STD_OUTPUT_HANDLE, format, args);
    va_end(args);
}

void PrintError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Write(stderr, STD_ERROR_HANDLE, format, args);
    va_end(args);
}
