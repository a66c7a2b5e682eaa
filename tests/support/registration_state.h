// The driver's registry entries in the test prefix: their paths, and a guard that puts back
// the registration a test found.
#pragma once

#include <windows.h>
#include <string>

// The class identifier's registry text, "{8E4C1F27-...}".
std::string ClassIdText();
// Under HKEY_CLASSES_ROOT: CLSID\{class identifier} and its InprocServer32 subkey.
std::string ClassKeyPath();
std::string ServerKeyPath();
// Under HKEY_LOCAL_MACHINE.
constexpr char kAsioListPath[] = "SOFTWARE\\ASIO";
constexpr char kAsioKeyPath[] = "SOFTWARE\\ASIO\\ASIO TWHDA";

// A string value, or "<missing>" when the key or value can't be read as text.
std::string ReadString(HKEY root, const std::string& path, const char* name = nullptr);
bool KeyPresent(HKEY root, const std::string& path);
// Removes the class key and the ASIO list entry, whatever is below them.
void RemoveRegistration();

// Records which server is registered (if any) and whether SOFTWARE\ASIO exists; on
// destruction removes the driver's entries and registers that server again.
class SavedRegistration {
public:
    SavedRegistration();
    ~SavedRegistration();
    SavedRegistration(const SavedRegistration&) = delete;
    SavedRegistration& operator=(const SavedRegistration&) = delete;

private:
    std::string _server;
    bool _had_asio_list;
};
