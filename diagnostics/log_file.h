// The log file as several processes share it: each batch of whole lines is appended under a
// named mutex that every driver of this user's session takes, around opening, checking the size,
// rolling over and writing. The file is opened per batch, so that a rollover by another process
// is seen at once and nothing holds the file between batches.
#pragma once

#include <windows.h>
#include <cstdint>

enum class LogAppend {
    Written,
    // Another holds the mutex or the file (a sharing or lock violation), or the file is at its
    // bound and cannot be rolled over: nothing written, worth trying again later.
    Busy,
    Failed,  // for good: failure() and error() say what
};

class LogFile {
public:
    LogFile() = default;
    ~LogFile() { End(); }
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Keeps the log in `folder`, made when missing, and rolls the file over before it would grow
    // past `cap_bytes`. Failed when the folder cannot be made or the file cannot be opened there
    // for appending; Busy when another program holds the file.
    LogAppend Begin(const wchar_t* folder, uint32_t cap_bytes);
    // Appends `size` bytes in one write; when the file plus the batch would pass the cap, the file
    // first becomes the older one (replacing it) and a new one is begun. When that rename fails
    // (another program holds either file without FILE_SHARE_DELETE), the file goes on growing up
    // to a quarter of the cap past it, and the rename is tried again with each batch.
    LogAppend Append(const char* lines, uint32_t size);
    void End();

    // What failed for good, and the system error code of it (0 when there is none).
    const char* failure() const { return _failure; }
    DWORD error() const { return _error; }

private:
    HANDLE OpenForAppend() const;
    LogAppend AppendLocked(const char* lines, uint32_t size);
    LogAppend Refused(const char* failure, DWORD error);

    wchar_t _path[MAX_PATH] = {};
    wchar_t _older_path[MAX_PATH] = {};
    uint32_t _cap = 0;
    HANDLE _mutex = nullptr;
    const char* _failure = "";
    DWORD _error = 0;
};
