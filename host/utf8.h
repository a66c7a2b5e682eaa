// The host's text is UTF-8 throughout, so that a path beyond the ANSI code page (a Cyrillic
// folder on a Western system) survives from the command line to the files and the output; the
// system is called with wide characters.
#pragma once

#include <string>

std::wstring WideFromUtf8(const std::string& text);
std::string Utf8FromWide(const wchar_t* text, int length = -1);
