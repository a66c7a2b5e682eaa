#include "diagnostics/driver_log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/log_location.h"
#include "diagnostics/log_setting.h"

namespace {

constexpr uint32_t kBatchBytes = 16384;
constexpr uint32_t kLineBytes = 1024;  // at most, with its time, process, thread and line end
// The writer looks at the queue this often even when nobody wakes it, so that a count of dropped
// lines goes out without waiting for the next line.
constexpr DWORD kWriterIntervalMs = 500;

// "2027-01-02 23:59:59.123 pid 4242 tid 17 " in local time; returns its length.
uint32_t LinePrefix(uint64_t utc_time, DWORD thread, char* out, uint32_t capacity) {
    FILETIME utc_file = {static_cast<DWORD>(utc_time), static_cast<DWORD>(utc_time >> 32)};
    SYSTEMTIME utc = {}, local = {};
    if (!FileTimeToSystemTime(&utc_file, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
        local = utc;
    }
    const int length = snprintf(out, capacity, "%04u-%02u-%02u %02u:%02u:%02u.%03u pid %lu tid %lu ", local.wYear,
                                local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond,
                                local.wMilliseconds, GetCurrentProcessId(), thread);
    if (length < 0) return 0;
    return static_cast<uint32_t>(length) < capacity ? length : capacity - 1;
}

// The whole line for `record`, cut to kLineBytes; returns its length.
uint32_t FormatLine(const LogRecord& record, char* out) {
    uint32_t length = LinePrefix(record.time, record.thread, out, kLineBytes);
    length += FormatLogText(record, out + length, kLineBytes - 2 - length);
    out[length++] = '\r';
    out[length++] = '\n';
    return length;
}

}  // namespace

struct DriverLog::Batch {
    uint32_t used;
    uint32_t lines;
    bool busy;  // the file's mutex was not had in this pass: the rest of it is dropped
};

DriverLog::~DriverLog() {
    Close();
    Release();
}

void DriverLog::Open() {
    if (!LogSettingOn()) return;
    char folder[MAX_PATH];
    if (!LogFolderPath(folder, sizeof folder)) return;
    Open(folder, kLogFileCap);
}

void DriverLog::Open(const char* folder, uint32_t cap_bytes) {
    if (_opened) return;
    _opened = true;
    using PreciseTime = void(WINAPI*)(FILETIME*);
    _now = reinterpret_cast<PreciseTime>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetSystemTimePreciseAsFileTime")));
    if (!_now) _now = GetSystemTimeAsFileTime;
    _batch = static_cast<char*>(malloc(kBatchBytes));
    _batch_limit = cap_bytes < kBatchBytes ? cap_bytes : kBatchBytes;
    _wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!_batch || !_wake || !_queue.Allocate() || !_file.Begin(folder, cap_bytes)) {
        Release();
        return;
    }
    _thread = CreateThread(nullptr, 0, WriterThread, this, 0, nullptr);
    if (!_thread) {
        Release();
        return;
    }
    _on.store(true, std::memory_order_release);
}

void DriverLog::Close() {
    if (!_thread) return;
    _on.store(false, std::memory_order_release);
    _closing.store(true, std::memory_order_release);
    SetEvent(_wake);
    WaitForSingleObject(_thread, INFINITE);
    CloseHandle(_thread);
    _thread = nullptr;
    _file.End();
}

// What Open took, once no thread can use it: a Line that raced Close may still touch the queue
// and the event until the object goes.
void DriverLog::Release() {
    _file.End();
    _queue.Free();
    free(_batch);
    _batch = nullptr;
    if (_wake) CloseHandle(_wake);
    _wake = nullptr;
}

DWORD WINAPI DriverLog::WriterThread(void* log) {
    static_cast<DriverLog*>(log)->WriteUntilClosed();
    return 0;
}

void DriverLog::WriteUntilClosed() {
    for (;;) {
        const bool closing = _closing.load(std::memory_order_acquire);
        if (!WriteQueued()) {
            // Not retried: a log that cannot be written stays off for this object.
            _on.store(false, std::memory_order_release);
            return;
        }
        if (closing) return;
        WaitForSingleObject(_wake, kWriterIntervalMs);
    }
}

// Everything queued so far, then how many lines were dropped since the last pass. False when the
// file cannot be written.
bool DriverLog::WriteQueued() {
    Batch batch = {0, 0, false};
    char line[kLineBytes];
    while (const LogRecord* record = _queue.Peek()) {
        const uint32_t length = FormatLine(*record, line);
        _queue.Pop();
        if (!Add(&batch, line, length)) return false;
    }
    if (const uint32_t dropped = _dropped.exchange(0, std::memory_order_relaxed)) {
        LogRecord record;
        FILETIME now;
        _now(&now);
        record.Begin("{} lines dropped: the log could not keep up", (uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime,
                     GetCurrentThreadId());
        record.Put(dropped);
        if (!Add(&batch, line, FormatLine(record, line))) return false;
    }
    return Flush(&batch);
}

bool DriverLog::Add(Batch* batch, const char* line, uint32_t length) {
    if (batch->used + length > _batch_limit && !Flush(batch)) return false;
    memcpy(_batch + batch->used, line, length);
    batch->used += length;
    ++batch->lines;
    return true;
}

bool DriverLog::Flush(Batch* batch) {
    if (!batch->used) return true;
    const LogAppend result = batch->busy ? LogAppend::Busy : _file.Append(_batch, batch->used);
    if (result == LogAppend::Failed) return false;
    if (result == LogAppend::Busy) {
        batch->busy = true;
        _dropped.fetch_add(batch->lines, std::memory_order_relaxed);
    }
    batch->used = 0;
    batch->lines = 0;
    return true;
}
