// The log file as several processes share it: each batch of whole lines is appended under a
// named mutex that every driver of this user's session takes, around opening, checking the size,
// rolling over and writing. The file is opened per batch, so that a rollover by another process
// is seen at once and nothing holds the file between batches.
#pragma once

#include <windows.h>
#include <cstdint>

enum class LogAppend {
    Written,
    Busy,    // the mutex was not had within a second: the batch is left out
    Failed,  // the file cannot be opened, rolled over or written
};

class LogFile {
public:
    LogFile() = default;
    ~LogFile() { End(); }
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Keeps the log in `folder`, made when missing, and rolls the file over before it would grow
    // past `cap_bytes`. False when the file cannot be opened for appending there.
    bool Begin(const char* folder, uint32_t cap_bytes);
    // Appends `size` bytes in one write; when the file plus the batch would pass the cap, the file
    // first becomes the older one (replacing it) and a new one is begun.
    LogAppend Append(const char* lines, uint32_t size);
    void End();

private:
    HANDLE OpenForAppend() const;
    LogAppend AppendLocked(const char* lines, uint32_t size);

    char _path[MAX_PATH] = {};
    char _older_path[MAX_PATH] = {};
    uint32_t _cap = 0;
    HANDLE _mutex = nullptr;
};
