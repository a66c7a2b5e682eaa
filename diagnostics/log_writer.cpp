#include "diagnostics/log_writer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>

#include "common/module_thread.h"
#include "common/trace.h"
#include "diagnostics/log_location.h"

namespace {

constexpr uint32_t kLineBytes = 1024;  // at most, with its time, process, thread and line end
// The writer looks at the queue this often even when nobody wakes it, so that a count of dropped
// lines goes out without waiting for the next line; and a busy file is tried again this often,
// whatever is queued meanwhile.
constexpr DWORD kWriterIntervalMs = 500;
// Close waits this long for the last lines, so that a host that exits right after its Release
// finds them in the file, and no longer, whatever another process does with the file.
constexpr DWORD kCloseWaitMs = 50;
// After Close, the thread tries a busy file for this long before it counts the rest as lost.
constexpr DWORD kFinishingMs = 2000;

constexpr char kDroppedFormat[] = "{} lines dropped: the log could not keep up, or its file was busy";
constexpr char kLostFormat[] = "{} lines of an earlier driver object's log were lost: its file could not be written";

// Lines of this process's earlier logs that ended before they could be written; the next log
// to write says how many.
std::atomic<uint32_t> lost_lines{0};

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

LogWriter* LogWriter::Start(const wchar_t* folder, uint32_t cap_bytes, LogStopped stopped, void* context) {
    void* memory = malloc(sizeof(LogWriter));
    if (!memory) return nullptr;
    LogWriter* writer = new (memory) LogWriter(folder, cap_bytes, stopped, context);
    if (!writer->_wake || !writer->_closing || !writer->_finished || !writer->_queue.Allocate() ||
        !StartModuleThread(Thread, writer)) {
        writer->~LogWriter();
        free(writer);
        return nullptr;
    }
    return writer;
}

LogWriter::LogWriter(const wchar_t* folder, uint32_t cap_bytes, LogStopped stopped, void* context)
    : _wake(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      _closing(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      _finished(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      _stopped(stopped),
      _context(context),
      _cap(cap_bytes),
      // A quarter of the cap at most, so that a file whose rename is refused at the cap can go on
      // past it by whole batches.
      _batch_limit(cap_bytes / 4 < kBatchBytes ? cap_bytes / 4 : kBatchBytes) {
    using PreciseTime = void(WINAPI*)(FILETIME*);
    _now = reinterpret_cast<PreciseTime>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetSystemTimePreciseAsFileTime")));
    if (!_now) _now = GetSystemTimeAsFileTime;
    if (folder) {
        _folder_fits = wcslen(folder) < MAX_PATH;
        if (_folder_fits) wcscpy(_folder, folder);
    }
}

LogWriter::~LogWriter() {
    if (_wake) CloseHandle(_wake);
    if (_closing) CloseHandle(_closing);
    if (_finished) CloseHandle(_finished);
}

void LogWriter::Release() {
    if (_references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    this->~LogWriter();
    free(this);
}

void LogWriter::Stamp(LogRecord* record, const char* format) const {
    FILETIME now;
    _now(&now);
    record->Begin(format, (uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime, GetCurrentThreadId());
}

LogRecord* LogWriter::Claim(const char* format, uint32_t* position) {
    LogRecord* record;
    if (!_queue.Claim(&record, position)) {
        _dropped.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    Stamp(record, format);
    return record;
}

void LogWriter::Publish(uint32_t position) {
    _queue.Publish(position);
    SetEvent(_wake);
}

void LogWriter::Close() {
    AcquireSRWLockExclusive(&_report_lock);
    _closed = true;
    ReleaseSRWLockExclusive(&_report_lock);
    _on.store(false, std::memory_order_release);
    SetEvent(_closing);
    SetEvent(_wake);
    WaitForSingleObject(_finished, kCloseWaitMs);
}

DWORD WINAPI LogWriter::Thread(void* self) {
    LogWriter* const writer = static_cast<LogWriter*>(self);
    writer->Run();
    writer->Lose();
    SetEvent(writer->_finished);
    writer->Release();
    EndModuleThread();
}

void LogWriter::Run() {
    if (!_folder_fits || (!_folder[0] && !LogFolderPath(_folder, MAX_PATH))) {
        return Stop("the log's folder is unknown, or its path does not fit", 0);
    }
    if (_file.Begin(_folder, _cap) == LogAppend::Failed) return Stop(_file.failure(), _file.error());
    bool finishing = false;
    DWORD finish_by = 0;
    for (;;) {
        const bool closing = WaitForSingleObject(_closing, 0) == WAIT_OBJECT_0;
        const LogAppend pass = Pass();
        if (pass == LogAppend::Failed) return Stop(_file.failure(), _file.error());
        if (closing) {
            if (pass == LogAppend::Written) return;
            if (!finishing) finish_by = GetTickCount() + kFinishingMs;
            finishing = true;
            if (static_cast<LONG>(GetTickCount() - finish_by) >= 0) return;
        }
        // A busy file is not tried again for each line queued meanwhile, but at once when the
        // object goes, so that its last lines may still reach the file before its host exits.
        if (pass != LogAppend::Busy) {
            WaitForSingleObject(_wake, kWriterIntervalMs);
        } else if (closing) {
            Sleep(kWriterIntervalMs);
        } else {
            WaitForSingleObject(_closing, kWriterIntervalMs);
        }
    }
}

// A batch that a busy pass kept, then everything queued so far, then how many lines were lost.
// Written when all of it is in the file; Busy leaves the rest queued or in the batch.
LogAppend LogWriter::Pass() {
    LogAppend result = Flush();
    if (result != LogAppend::Written) return result;
    char line[kLineBytes];
    while (const LogRecord* record = _queue.Peek()) {
        if ((result = Add(line, FormatLine(*record, line))) != LogAppend::Written) return result;
        ++_lines;
        _queue.Pop();
    }
    _untold += _dropped.exchange(0, std::memory_order_relaxed);
    _earlier += lost_lines.exchange(0, std::memory_order_relaxed);
    if (_earlier && (result = AddCount(kLostFormat, _earlier, &_told_earlier)) != LogAppend::Written) return result;
    if (_untold && (result = AddCount(kDroppedFormat, _untold, &_told_dropped)) != LogAppend::Written) return result;
    return Flush();
}

// A line saying `count` into the batch; `told` keeps the count until the batch is written.
LogAppend LogWriter::AddCount(const char* format, uint32_t count, uint32_t* told) {
    LogRecord record;
    Stamp(&record, format);
    record.Put(count);
    char line[kLineBytes];
    const LogAppend result = Add(line, FormatLine(record, line));
    if (result == LogAppend::Written) *told = count;
    return result;
}

// One whole line into the batch, which is written first when the line would not fit.
LogAppend LogWriter::Add(const char* line, uint32_t length) {
    if (_used + length > _batch_limit) {
        const LogAppend result = Flush();
        if (result != LogAppend::Written) return result;
    }
    memcpy(_batch + _used, line, length);
    _used += length;
    return LogAppend::Written;
}

// The batch into the file; kept as it is when that does not work.
LogAppend LogWriter::Flush() {
    if (!_used) return LogAppend::Written;
    const LogAppend result = _file.Append(_batch, _used);
    if (result != LogAppend::Written) return result;
    _used = 0;
    _lines = 0;
    _untold -= _told_dropped;
    _earlier -= _told_earlier;
    _told_dropped = 0;
    _told_earlier = 0;
    return LogAppend::Written;
}

// Says once that the log has stopped for good: a last line where the file still takes one, the
// debugger's output otherwise, and the driver object while it is there.
void LogWriter::Stop(const char* why, DWORD error) {
    _on.store(false, std::memory_order_release);
    LogRecord record;
    Stamp(&record, error ? "troubleshooting log stopped: {}: system error {e}" : "troubleshooting log stopped: {}");
    record.Put(why);
    if (error) record.Put(error);
    char line[kLineBytes];
    if (_file.Append(line, FormatLine(record, line)) != LogAppend::Written) {
        char text[kLineBytes];
        text[FormatLogText(record, text, sizeof text - 1)] = '\0';
        DebugTrace("DriverLog: %.230s", text);
    }
    AcquireSRWLockExclusive(&_report_lock);
    if (!_closed && _stopped) _stopped(_context);
    ReleaseSRWLockExclusive(&_report_lock);
}

// What never reached the file, for the next log of this process to say, and the debugger's
// output at once, since the process may end first.
void LogWriter::Lose() {
    uint32_t lost = _lines + _untold + _earlier + _dropped.exchange(0, std::memory_order_relaxed);
    for (; _queue.Peek(); _queue.Pop()) ++lost;
    if (!lost) return;
    lost_lines.fetch_add(lost, std::memory_order_relaxed);
    DebugTrace("DriverLog: %lu lines of the troubleshooting log lost: its file could not be written",
               static_cast<unsigned long>(lost));
}
