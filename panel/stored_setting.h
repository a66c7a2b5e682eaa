// The driver's settings as they are stored, read by the driver's own rule and written back as
// 4-byte REG_DWORD values under "Software\AsioTwHd", beside the panel's own remembered rate.
#pragma once

#include <windows.h>
#include <cstdint>
#include <string>

// The rate last chosen in the panel, under HKEY_CURRENT_USER; the driver never reads it.
constexpr char kPanelRateValue[] = "ControlPanelSampleRate";

struct StoredSetting {
    bool present;    // a value of that name exists
    bool usable;     // its data is exactly 4 bytes, so the driver reads it whatever its type
    DWORD type;      // its registry type
    DWORD size;      // the size of its data
    uint32_t value;  // what the driver uses: the data when usable, else its own default
};

StoredSetting ReadSetting(HKEY root, const char* name, uint32_t driver_default);
// The setting as it stands after `value` was written.
StoredSetting WrittenSetting(uint32_t value);
// A Windows error code, ERROR_SUCCESS when written.
LONG WriteSetting(HKEY root, const char* name, uint32_t value);

// For a value that is not a 4-byte REG_DWORD: its type or size, then what the driver makes of
// it: "PreferredLatencyInMicroseconds is REG_SZ (text), not a REG_DWORD number: the driver
// ignores it and ..." ending with `what_the_driver_uses`, or "... takes its 4 bytes as "
// `as_read` when the driver reads it all the same. Empty for a REG_DWORD or absent value.
std::string StoredValueMessage(const char* name, const StoredSetting& setting, const std::string& as_read,
                               const std::string& what_the_driver_uses);
// Why a write failed, naming the value and its root.
std::string WriteFailureMessage(const char* name, const char* root_name, LONG error);
