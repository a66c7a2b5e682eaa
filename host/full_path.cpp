/*
 * Makes a path absolute; GetFullPathNameW returns 0 on failure and the size needed when the buffer
 * is too small.
 */
#include "host/full_path.h"

#include <windows.h>

#include "host/utf8.h"

std::string FullPath(const std::string& path) {
    wchar_t full[MAX_PATH];
    const DWORD length = GetFullPathNameW(WideFromUtf8(path).c_str(), MAX_PATH, full, nullptr);
    return length == 0 || length >= MAX_PATH ? path : Utf8FromWide(full, static_cast<int>(length));
}
