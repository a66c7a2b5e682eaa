/*
 * Walks the subkeys of the ASIO registry key and joins each to its COM class entry to find the
 * module that implements it. A value that cannot be read becomes an empty string, so an incomplete
 * entry is still listed.
 */
#include "host/driver_list.h"

#include <windows.h>
#include <cstdio>

namespace {

std::string ReadString(HKEY root, const std::string& path, const char* value) {
    char text[MAX_PATH] = {};
    DWORD size = sizeof text - 1;
    // Fails, and so yields an empty string, when the value is missing, is not a string or does not
    // fit the buffer.
    if (RegGetValueA(root, path.c_str(), value, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS) return "";
    return text;
}

}  // namespace

std::vector<InstalledDriver> InstalledDrivers() {
    std::vector<InstalledDriver> drivers;
    HKEY asio = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\ASIO", 0, KEY_READ, &asio) != ERROR_SUCCESS) return drivers;
    char name[256];
    for (DWORD index = 0;; ++index) {
        // RegEnumKeyExA replaces the length with that of the name it found, so the full capacity
        // is set again for each subkey.
        DWORD length = sizeof name;
        if (RegEnumKeyExA(asio, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        InstalledDriver driver;
        driver.name = name;
        driver.clsid = ReadString(asio, name, "CLSID");
        driver.description = ReadString(asio, name, "Description");
        // A null value name reads the key's default value, where COM keeps the server's path.
        driver.module = ReadString(HKEY_CLASSES_ROOT, "CLSID\\" + driver.clsid + "\\InprocServer32", nullptr);
        drivers.push_back(driver);
    }
    RegCloseKey(asio);
    return drivers;
}

void PrintInstalledDrivers(const std::vector<InstalledDriver>& drivers) {
    printf("ASIO drivers installed (HKLM\\SOFTWARE\\ASIO): %u\n", static_cast<unsigned>(drivers.size()));
    for (const InstalledDriver& driver : drivers) {
        printf("  %-20s %s  %s\n", driver.name.c_str(), driver.clsid.c_str(), driver.description.c_str());
        printf("  %-20s module %s\n", "", driver.module.empty() ? "(none registered)" : driver.module.c_str());
    }
}
