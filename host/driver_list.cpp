/*
 * Walks the subkeys of the ASIO key and follows each one's class identifier to a module path under
 * HKEY_CLASSES_ROOT. A value that cannot be read becomes an empty string, so an incomplete entry
 * is still listed. A key that cannot be opened gives an empty list.
 */
#include "host/driver_list.h"

#include <windows.h>
#include <cstdio>

#include "host/output.h"
#include "host/utf8.h"

namespace {

std::string ReadString(HKEY root, const std::string& path, const wchar_t* value) {
    wchar_t text[MAX_PATH] = {};
    // In bytes, not characters, and one character short of the array.
    DWORD size = sizeof text - sizeof text[0];
    if (RegGetValueW(root, WideFromUtf8(path).c_str(), value, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
        return "";
    return Utf8FromWide(text);
}

}  // namespace

std::vector<InstalledDriver> InstalledDrivers() {
    std::vector<InstalledDriver> drivers;
    HKEY asio = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ASIO", 0, KEY_READ, &asio) != ERROR_SUCCESS) return drivers;
    wchar_t name[256];
    for (DWORD index = 0;; ++index) {
        // RegEnumKeyExW overwrites this with the length of the name, so it is set back to the full
        // capacity for each subkey.
        DWORD length = 256;
        if (RegEnumKeyExW(asio, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        InstalledDriver driver;
        driver.name = Utf8FromWide(name, static_cast<int>(length));
        driver.clsid = ReadString(asio, driver.name, L"CLSID");
        driver.description = ReadString(asio, driver.name, L"Description");
        // A null value name reads the key's default value, where COM keeps the path of an
        // in-process server.
        driver.module = ReadString(HKEY_CLASSES_ROOT, "CLSID\\" + driver.clsid + "\\InprocServer32", nullptr);
        drivers.push_back(driver);
    }
    RegCloseKey(asio);
    return drivers;
}

void PrintInstalledDrivers(const std::vector<InstalledDriver>& drivers) {
    Print("ASIO drivers installed (HKLM\\SOFTWARE\\ASIO): %u\n", static_cast<unsigned>(drivers.size()));
    for (const InstalledDriver& driver : drivers) {
        Print("  %-20s %s  %s\n", driver.name.c_str(), driver.clsid.c_str(), driver.description.c_str());
        Print("  %-20s module %s\n", "", driver.module.empty() ? "(none registered)" : driver.module.c_str());
    }
}
