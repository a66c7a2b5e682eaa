#include "tests/support/registration_state.h"

#include <vector>

#include "common/driver_clsid.h"
#include "tests/support/started_program.h"

std::string ClassIdText() {
    wchar_t wide[64];
    StringFromGUID2(CLSID_AsioTwHda, wide, 64);
    char text[64];
    WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text, nullptr, nullptr);
    return text;
}

std::string ClassKeyPath() { return "CLSID\\" + ClassIdText(); }
std::string ServerKeyPath() { return ClassKeyPath() + "\\InprocServer32"; }

std::string ReadString(HKEY root, const std::string& path, const char* name) {
    HKEY key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return "<missing>";
    DWORD type = 0;
    DWORD size = 0;
    std::string text = "<missing>";
    // The first query gets only type and size; a value of another type, REG_EXPAND_SZ included,
    // stays "<missing>".
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ) {
        // The registry may hold a string without its final null. The extra zero byte ends it: 3
        // stored bytes "abc" are read into 4.
        std::vector<char> data(size + 1);
        if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()), &size) ==
            ERROR_SUCCESS)
            text = data.data();
    }
    RegCloseKey(key);
    return text;
}

bool KeyPresent(HKEY root, const std::string& path) {
    HKEY key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

void RemoveRegistration() {
    // The results are ignored, so keys that are already absent are no problem.
    RegDeleteTreeA(HKEY_CLASSES_ROOT, ClassKeyPath().c_str());
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kAsioKeyPath);
}

SavedRegistration::SavedRegistration()
    : _server(KeyPresent(HKEY_CLASSES_ROOT, ClassKeyPath()) ? ReadString(HKEY_CLASSES_ROOT, ServerKeyPath()) : ""),
      _had_asio_list(KeyPresent(HKEY_LOCAL_MACHINE, kAsioListPath)) {}

SavedRegistration::~SavedRegistration() {
    RemoveRegistration();
    // Registration leaves SOFTWARE\ASIO in place; it goes again if it was made here and is empty.
    if (!_had_asio_list) RegDeleteKeyA(HKEY_LOCAL_MACHINE, kAsioListPath);
    // Empty means there was no class key, "<missing>" that it had no readable server path; in both
    // cases there is nothing to register again.
    if (!_server.empty() && _server != "<missing>") Regsvr32(_server);
}
