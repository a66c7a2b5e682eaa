#include "common/settings.h"

int ReadRegistryDword(HKEY root, const char* subkey, const char* name, uint32_t* value) {
    if (!subkey) return -1;
    HKEY key;
    if (RegOpenKeyExA(root, subkey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return -1;
    DWORD size = 0;
    int result = -1;
    if (RegQueryValueExA(key, name, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS && size == 4) {
        RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
        result = 0;
    }
    RegCloseKey(key);
    return result;
}
