// The driver's settings as they are stored, read by the driver's own rule and written back as
// 4-byte REG_DWORD values under "Software\AsioTwHd".
#pragma once

#include <windows.h>
#include <cstdint>
#include <string>

struct StoredSetting {
    bool present;    // a value of that name exists
    bool usable;     // its data is exactly 4 bytes, so the driver reads it
    DWORD size;      // the size of its data
    uint32_t value;  // what the driver uses: the data when usable, else its own default
};

StoredSetting ReadSetting(HKEY root, const char* name, uint32_t driver_default);
// A Windows error code, ERROR_SUCCESS when written.
LONG WriteSetting(HKEY root, const char* name, uint32_t value);

// For a value the driver does not read: "PreferredLatencyInMicroseconds holds 2 bytes: ..."
// ending with `what_the_driver_uses`; empty for a usable or absent value.
std::string UnusableMessage(const char* name, const StoredSetting& setting, const std::string& what_the_driver_uses);
// Why a write failed, naming the value and its root.
std::string WriteFailureMessage(const char* name, const char* root_name, LONG error);
