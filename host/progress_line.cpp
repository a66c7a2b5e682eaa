/*
 * Shows streaming progress in one of two ways, chosen once at construction: a console line
 * rewritten after a carriage return, or separate lines elsewhere.
 */
#include "host/progress_line.h"

#include <windows.h>
#include <cstdio>

#include "host/output.h"

ProgressLine::ProgressLine() {
    DWORD mode = 0;
    _console = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

void ProgressLine::Show(const char* text, double elapsed_s) {
    if (_console) {
        Print("\r%s", text);
        _open = true;
        return;
    }
    const long second = static_cast<long>(elapsed_s);
    // Updates at 1.1 s and 1.9 s both truncate to 1 and give one line; starting from -1 lets
    // second 0 appear too.
    if (second == _shown_second) return;
    _shown_second = second;
    Print("%s\n", text);
}

void ProgressLine::End() {
    if (_open) Print("\n");
    _open = false;
}
