/*
 * Converts between UTF-8 and UTF-16, each way with two calls: the first measures, the second fills
 * a string of that size.
 */
#include "host/utf8.h"

#include <windows.h>

std::wstring WideFromUtf8(const std::string& text) {
    // The size is passed, so no terminator is counted; empty text gives length 0 and an empty
    // result.
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
    return wide;
}

std::string Utf8FromWide(const wchar_t* text, int length) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, &utf8[0], bytes, nullptr, nullptr);
    // A length of -1 counts the terminator.
    if (length < 0 && !utf8.empty()) utf8.pop_back();
    return utf8;
}
