// A key under HKEY_LOCAL_MACHINE that everyone may read and nobody may write, as for a user
// without administrator rights, for the life of this object: its own security comes back when
// this goes, and a key this had to create is deleted again.
#pragma once

#include <windows.h>
#include <vector>

class ReadOnlyKey {
public:
    explicit ReadOnlyKey(const char* path);
    ~ReadOnlyKey();
    ReadOnlyKey(const ReadOnlyKey&) = delete;
    ReadOnlyKey& operator=(const ReadOnlyKey&) = delete;

    // The key's security was replaced.
    bool locked() const { return _locked; }

private:
    const char* _path;
    HKEY _key = nullptr;
    bool _made = false;
    std::vector<BYTE> _saved;
    bool _locked = false;
};
