/*
 * Swaps a key's access list for a read-only one and later restores it through the same handle. If
 * a step in the constructor fails, _locked stays false, and the destructor undoes only what was
 * done.
 */
#include "tests/support/read_only_key.h"

#include <sddl.h>

ReadOnlyKey::ReadOnlyKey(const char* path) : _path(path) {
    DWORD disposition = 0;
    // The handle keeps the right to put the saved security back, whatever the key's new one says.
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, READ_CONTROL | WRITE_DAC, nullptr, &_key,
                        &disposition) != ERROR_SUCCESS)
        return;
    _made = disposition == REG_CREATED_NEW_KEY;
    DWORD size = 0;
    // Called without a buffer only to learn the size needed.
    RegGetKeySecurity(_key, DACL_SECURITY_INFORMATION, nullptr, &size);
    _saved.resize(size);
    if (RegGetKeySecurity(_key, DACL_SECURITY_INFORMATION, _saved.data(), &size) != ERROR_SUCCESS) return;
    PSECURITY_DESCRIPTOR read_only = nullptr;
    // One entry grants everyone read access; the P keeps out inherited entries, which could grant
    // more.
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P(A;;KR;;;WD)", SDDL_REVISION_1, &read_only,
                                                              nullptr))
        return;
    _locked = RegSetKeySecurity(_key, DACL_SECURITY_INFORMATION, read_only) == ERROR_SUCCESS;
    LocalFree(read_only);
}

ReadOnlyKey::~ReadOnlyKey() {
    if (!_key) return;
    // Restored before the key is deleted, as deleting needs more than read access.
    if (_locked) RegSetKeySecurity(_key, DACL_SECURITY_INFORMATION, _saved.data());
    RegCloseKey(_key);
    if (_made) RegDeleteKeyA(HKEY_LOCAL_MACHINE, _path);
}
