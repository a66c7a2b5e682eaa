/*
 * Looks up a named value under kSettingsKey twice, once for its presence and size and once as a
 * number, so that an absent value can be told from one of the wrong size. The message functions
 * turn that result, or the error code of a failed write, into a sentence for the user.
 */
#include "panel/stored_setting.h"

#include "engine/settings.h"

StoredSetting ReadSetting(HKEY root, const char* name, uint32_t driver_default) {
    StoredSetting setting = {false, false, 0, driver_default};
    // With a null data buffer the call reports just the size, and RRF_RT_ANY admits values of any
    // type, so presence does not depend on being usable.
    setting.present = RegGetValueA(root, kSettingsKey, name, RRF_RT_ANY, nullptr, nullptr, &setting.size) == ERROR_SUCCESS;
    setting.usable = ReadRegistryDword(root, kSettingsKey, name, &setting.value) == 0;
    return setting;
}

LONG WriteSetting(HKEY root, const char* name, uint32_t value) {
    HKEY key;
    LONG error = RegCreateKeyExA(root, kSettingsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    if (error != ERROR_SUCCESS) return error;
    const DWORD data = value;
    error = RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data);
    RegCloseKey(key);
    return error;
}

std::string UnusableMessage(const char* name, const StoredSetting& setting, const std::string& what_the_driver_uses) {
    if (!setting.present || setting.usable) return "";
    return std::string(name) + " holds " + std::to_string(setting.size) +
           " bytes: the driver reads only a 4-byte number and " + what_the_driver_uses + ".";
}

std::string WriteFailureMessage(const char* name, const char* root_name, LONG error) {
    if (error == ERROR_ACCESS_DENIED)
        return std::string(name) + " was not saved: changing it under " + root_name + " needs administrator rights.";
    return std::string(name) + " was not saved under " + root_name + " (Windows error " + std::to_string(error) + ").";
}
