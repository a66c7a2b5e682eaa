#include "diagnostics/log_location.h"

#include <shlobj.h>
#include <cstdio>

bool LogFolderPath(char* path, DWORD capacity) {
    char local[MAX_PATH];
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, local))) return false;
    const int length = snprintf(path, capacity, "%s\\%s", local, kLogFolderName);
    return length > 0 && static_cast<DWORD>(length) < capacity;
}
