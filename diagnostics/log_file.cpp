#include "diagnostics/log_file.h"

#include "diagnostics/log_location.h"

namespace {

constexpr wchar_t kMutexName[] = L"Local\\AsioTwHdLog";
// Long enough for another process's batch; a holder that keeps it longer costs a retry later.
constexpr DWORD kMutexWaitMs = 200;

}  // namespace

LogAppend LogFile::Begin(const wchar_t* folder, uint32_t cap_bytes) {
    if (!JoinLogPath(_path, MAX_PATH, folder, kLogFileName) ||
        !JoinLogPath(_older_path, MAX_PATH, folder, kOlderLogFileName)) {
        return Refused("the log's path does not fit", 0);
    }
    _cap = cap_bytes;
    if (!CreateDirectoryW(folder, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        return Refused("the log's folder cannot be made", GetLastError());
    }
    _mutex = CreateMutexW(nullptr, FALSE, kMutexName);
    if (!_mutex) return Refused("the log's mutex cannot be made", GetLastError());
    // A file in the folder's place is found out here.
    const HANDLE file = OpenForAppend();
    if (file == INVALID_HANDLE_VALUE) return Refused("the log file cannot be opened", GetLastError());
    CloseHandle(file);
    return LogAppend::Written;
}

void LogFile::End() {
    if (_mutex) CloseHandle(_mutex);
    _mutex = nullptr;
}

HANDLE LogFile::OpenForAppend() const {
    return CreateFileW(_path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Busy for what another program holds for a while, Failed for the rest.
LogAppend LogFile::Refused(const char* failure, DWORD error) {
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return LogAppend::Busy;
    _failure = failure;
    _error = error;
    return LogAppend::Failed;
}

LogAppend LogFile::Append(const char* lines, uint32_t size) {
    // An abandoned mutex only means another process died while holding it: the file is whole up
    // to its last completed write, since each batch is one write.
    const DWORD waited = WaitForSingleObject(_mutex, kMutexWaitMs);
    if (waited == WAIT_TIMEOUT) return LogAppend::Busy;
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        return Refused("the log's mutex cannot be had", GetLastError());
    }
    const LogAppend result = AppendLocked(lines, size);
    ReleaseMutex(_mutex);
    return result;
}

LogAppend LogFile::AppendLocked(const char* lines, uint32_t size) {
    HANDLE file = OpenForAppend();
    if (file == INVALID_HANDLE_VALUE) return Refused("the log file cannot be opened", GetLastError());
    LARGE_INTEGER length;
    if (!GetFileSizeEx(file, &length)) {
        const DWORD error = GetLastError();
        CloseHandle(file);
        return Refused("the log file's size cannot be read", error);
    }
    // An empty file takes any batch, so that a batch larger than the cap cannot roll over forever.
    const uint64_t after = static_cast<uint64_t>(length.QuadPart) + size;
    if (length.QuadPart > 0 && after > _cap) {
        CloseHandle(file);
        if (!MoveFileExW(_path, _older_path, MOVEFILE_REPLACE_EXISTING) && after > _cap + uint64_t{_cap} / 4) {
            return LogAppend::Busy;
        }
        file = OpenForAppend();
        if (file == INVALID_HANDLE_VALUE) return Refused("the log file cannot be opened", GetLastError());
    }
    DWORD written = 0;
    const bool whole = WriteFile(file, lines, size, &written, nullptr) && written == size;
    const DWORD error = GetLastError();
    CloseHandle(file);
    return whole ? LogAppend::Written : Refused("the log file cannot be written", error);
}
