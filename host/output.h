// The host's output. Its text is UTF-8; a console is given it as wide characters, which the C
// runtime's printf cannot do (it hands a console the bytes one by one, in the ANSI code page),
// and a file or a pipe the UTF-8 bytes, with the C runtime's line ends.
#pragma once

// printf to the standard output, and to the standard error.
void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void PrintError(const char* format, ...) __attribute__((format(printf, 1, 2)));
