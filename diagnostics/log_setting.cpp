#include "diagnostics/log_setting.h"

#include <windows.h>
#include <cstdint>

#include "common/settings.h"

bool LogSettingOn() {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
    DWORD type = REG_NONE;
    uint32_t value = 0;
    DWORD size = sizeof value;
    const LONG read = RegQueryValueExA(key, kLogFileValue, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return read == ERROR_SUCCESS && type == REG_DWORD && size == sizeof value && value != 0;
}
