#include "diagnostics/log_file.h"

#include <cstdio>

#include "diagnostics/log_location.h"

namespace {

constexpr char kMutexName[] = "Local\\AsioTwHdLog";
// Long enough for another process's batch, short enough that a stuck holder costs one batch.
constexpr DWORD kMutexWaitMs = 1000;

bool JoinPath(char* path, const char* folder, const char* name) {
    const int length = snprintf(path, MAX_PATH, "%s\\%s", folder, name);
    return length > 0 && length < MAX_PATH;
}

}  // namespace

bool LogFile::Begin(const char* folder, uint32_t cap_bytes) {
    if (!folder || !JoinPath(_path, folder, kLogFileName) || !JoinPath(_older_path, folder, kOlderLogFileName)) {
        return false;
    }
    _cap = cap_bytes;
    // A folder that already exists, or a file in its place, is found out by the open below.
    CreateDirectoryA(folder, nullptr);
    const HANDLE file = OpenForAppend();
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    _mutex = CreateMutexA(nullptr, FALSE, kMutexName);
    return _mutex != nullptr;
}

void LogFile::End() {
    if (_mutex) CloseHandle(_mutex);
    _mutex = nullptr;
}

HANDLE LogFile::OpenForAppend() const {
    return CreateFileA(_path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

LogAppend LogFile::Append(const char* lines, uint32_t size) {
    if (!_mutex) return LogAppend::Failed;
    // An abandoned mutex only means another process died while holding it: the file is whole up
    // to its last completed write, since each batch is one write.
    const DWORD waited = WaitForSingleObject(_mutex, kMutexWaitMs);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) return LogAppend::Busy;
    const LogAppend result = AppendLocked(lines, size);
    ReleaseMutex(_mutex);
    return result;
}

LogAppend LogFile::AppendLocked(const char* lines, uint32_t size) {
    HANDLE file = OpenForAppend();
    if (file == INVALID_HANDLE_VALUE) return LogAppend::Failed;
    LARGE_INTEGER length;
    if (!GetFileSizeEx(file, &length)) {
        CloseHandle(file);
        return LogAppend::Failed;
    }
    // An empty file takes any batch, so that a batch larger than the cap cannot roll over forever.
    if (length.QuadPart > 0 && static_cast<uint64_t>(length.QuadPart) + size > _cap) {
        CloseHandle(file);
        if (!MoveFileExA(_path, _older_path, MOVEFILE_REPLACE_EXISTING)) return LogAppend::Failed;
        file = OpenForAppend();
        if (file == INVALID_HANDLE_VALUE) return LogAppend::Failed;
    }
    DWORD written = 0;
    const bool whole = WriteFile(file, lines, size, &written, nullptr) && written == size;
    CloseHandle(file);
    return whole ? LogAppend::Written : LogAppend::Failed;
}
