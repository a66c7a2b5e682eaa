// The driver's settings in the test prefix's registry.
#pragma once

#include <windows.h>

// Writes a value under Software\AsioTwHd of `root` with any type and data.
void WriteSetting(HKEY root, const char* name, DWORD type, const void* data, DWORD size);
void WriteSettingDword(HKEY root, const char* name, DWORD value);
// Removes every setting from both roots.
void ClearSettings();

// Clears the settings when made and again when it goes.
class ScopedSettings {
public:
    ScopedSettings() { ClearSettings(); }
    ~ScopedSettings() { ClearSettings(); }
};
