/*
 * Reads, writes and words single registry values under kSettingsKey. A read keeps the stored type
 * and size beside the number, and StoredValueMessage later turns an odd type or size into a
 * sentence. After a successful write the panel replaces its copy with WrittenSetting instead of
 * reading again.
 */
#include "panel/stored_setting.h"

#include "common/settings.h"

namespace {

std::string TypeName(DWORD type) {
    switch (type) {
    case REG_NONE: return "REG_NONE (no type)";
    case REG_SZ: return "REG_SZ (text)";
    case REG_EXPAND_SZ: return "REG_EXPAND_SZ (text)";
    case REG_MULTI_SZ: return "REG_MULTI_SZ (text)";
    case REG_BINARY: return "REG_BINARY (bytes)";
    case REG_DWORD_BIG_ENDIAN: return "REG_DWORD_BIG_ENDIAN (a byte-swapped number)";
    case REG_QWORD: return "REG_QWORD (a 64-bit number)";
    default: return "of registry type " + std::to_string(type);
    }
}

}  // namespace

StoredSetting ReadSetting(HKEY root, const char* name, uint32_t driver_default) {
    StoredSetting setting = {false, false, REG_NONE, 0, driver_default};
    // Asks for type and size only, so no data buffer is passed; RRF_NOEXPAND has a REG_EXPAND_SZ
    // reported as stored.
    setting.present = RegGetValueA(root, kSettingsKey, name, RRF_RT_ANY | RRF_NOEXPAND, &setting.type, nullptr,
                                   &setting.size) == ERROR_SUCCESS;
    setting.usable = ReadRegistryDword(root, kSettingsKey, name, &setting.value) == 0;
    return setting;
}

StoredSetting WrittenSetting(uint32_t value) { return {true, true, REG_DWORD, 4, value}; }

LONG WriteSetting(HKEY root, const char* name, uint32_t value) {
    HKEY key;
    // Creates the key when missing, else opens it. Under HKEY_LOCAL_MACHINE an ordinary user is
    // normally refused here, before any value is written.
    LONG error = RegCreateKeyExA(root, kSettingsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    if (error != ERROR_SUCCESS) return error;
    const DWORD data = value;
    error = RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data);
    RegCloseKey(key);
    return error;
}

std::string StoredValueMessage(const char* name, const StoredSetting& setting, const std::string& as_read,
                               const std::string& what_the_driver_uses) {
    if (!setting.present || (setting.type == REG_DWORD && setting.usable)) return "";
    // A REG_DWORD gets this far only when unusable, so its size is named: "holds 8 bytes, not 4:
    // the driver ignores it and ...". A usable 4-byte REG_BINARY has its type named and ends with
    // `as_read`.
    const std::string what = setting.type == REG_DWORD
                                 ? " holds " + std::to_string(setting.size) + " bytes, not 4: the driver "
                                 : " is " + TypeName(setting.type) + ", not a REG_DWORD number: the driver ";
    return std::string(name) + what +
           (setting.usable ? "takes its 4 bytes as " + as_read : "ignores it and " + what_the_driver_uses) + ".";
}

std::string WriteFailureMessage(const char* name, const char* root_name, LONG error) {
    if (error == ERROR_ACCESS_DENIED)
        return std::string(name) + " was not saved: changing it under " + root_name + " needs administrator rights.";
    return std::string(name) + " was not saved under " + root_name + " (Windows error " + std::to_string(error) + ").";
}
