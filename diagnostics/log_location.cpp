#include "diagnostics/log_location.h"

#include <shlobj.h>
#include <cstring>
#include <cwchar>

bool JoinLogPath(wchar_t* path, DWORD capacity, const wchar_t* folder, const char* name) {
    const size_t folder_length = wcslen(folder), name_length = strlen(name);
    if (folder_length + 1 + name_length >= capacity) return false;
    wmemcpy(path, folder, folder_length);
    path[folder_length] = L'\\';
    for (size_t i = 0; i <= name_length; ++i) path[folder_length + 1 + i] = static_cast<unsigned char>(name[i]);
    return true;
}

bool LogFolderPath(wchar_t* path, DWORD capacity) {
    wchar_t local[MAX_PATH + 1] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, local))) return false;
    local[MAX_PATH] = L'\0';
    return JoinLogPath(path, capacity, local, kLogFolderName);
}
