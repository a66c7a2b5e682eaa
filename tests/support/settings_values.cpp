#include "tests/support/settings_values.h"

#include <initializer_list>

namespace {
constexpr char kKey[] = "Software\\AsioTwHd";
}

void WriteSetting(HKEY root, const char* name, DWORD type, const void* data, DWORD size) {
    HKEY key;
    if (RegCreateKeyExA(root, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) return;
    RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
}

void WriteSettingDword(HKEY root, const char* name, DWORD value) {
    WriteSetting(root, name, REG_DWORD, &value, sizeof value);
}

void ClearSettings() {
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        HKEY key;
        if (RegOpenKeyExA(root, kKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) continue;
        RegDeleteValueA(key, "TraceFlags");
        RegDeleteValueA(key, "PreferredLatencyInMicroseconds");
        RegDeleteValueA(key, "LogFile");
        RegCloseKey(key);
    }
}
