// The driver's settings, read from the registry and never written.
#pragma once

#include <windows.h>
#include <cstdint>

constexpr char kSettingsKey[] = "Software\\AsioTwHd";
constexpr char kTraceFlagsValue[] = "TraceFlags";                            // under HKEY_LOCAL_MACHINE
constexpr char kPreferredLatencyValue[] = "PreferredLatencyInMicroseconds";  // under HKEY_CURRENT_USER
constexpr char kLogFileValue[] = "LogFile";                                  // under HKEY_CURRENT_USER; non-zero: on
constexpr uint32_t kDefaultPreferredLatency = 50000;
// Broadcast by the control panel to top-level windows after it saves a new preferred latency.
constexpr char kLatencyChangedMessage[] = "AsioTwHd.PreferredLatencyChanged";

// Reads a value whose data is exactly 4 bytes long, whatever its registry type.
// Returns 0 when read; -1 otherwise, leaving *value as it was.
int ReadRegistryDword(HKEY root, const char* subkey, const char* name, uint32_t* value);

// The preferred latency setting as it stands, or its default.
inline uint32_t ReadPreferredLatency() {
    uint32_t latency = kDefaultPreferredLatency;
    ReadRegistryDword(HKEY_CURRENT_USER, kSettingsKey, kPreferredLatencyValue, &latency);
    return latency;
}
