// The troubleshooting log of one driver object. Any thread queues lines without waiting, the
// real-time callback thread included; a writer thread of the log's own formats them and appends
// them to the shared file in batches. The log never changes what the driver does: whatever goes
// wrong with it (no memory, no folder, no file) leaves it off.
#pragma once

#include <windows.h>
#include <atomic>
#include <cstdint>

#include "diagnostics/log_file.h"
#include "diagnostics/log_queue.h"

class DriverLog {
public:
    DriverLog() = default;
    ~DriverLog();
    DriverLog(const DriverLog&) = delete;
    DriverLog& operator=(const DriverLog&) = delete;

    // When the LogFile setting is on: takes the queue's memory, makes the log folder when missing
    // and starts the writer thread. On a host thread; once per object: a later Open, even after
    // Close, changes nothing.
    void Open();
    // The same in `folder`, with files of at most `cap_bytes`, whatever the setting says.
    void Open(const char* folder, uint32_t cap_bytes);
    bool On() const { return _on.load(std::memory_order_acquire); }

    // Queues one line, or counts it as dropped when the queue is full. Never waits, allocates or
    // formats. `format` is a string literal: "{}" takes an integer (in decimal), a C string or a
    // double (two decimals), "{x}" an integer as 0x and upper-case hex. Strings are copied now, as
    // far as the record's text area holds them; the time and the thread are taken now.
    template <typename... Args>
    void Line(const char* format, const Args&... args) {
        static_assert(sizeof...(Args) <= LogRecord::kMaxArgs, "at most eight arguments");
        if (!On()) return;
        LogRecord* record;
        uint32_t position;
        if (!_queue.Claim(&record, &position)) {
            _dropped.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        FILETIME now;
        _now(&now);
        record->Begin(format, (uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime, GetCurrentThreadId());
        (record->Put(args), ...);
        _queue.Publish(position);
        SetEvent(_wake);
    }

    // Writes what has been queued and ends the writer thread; later lines are left out. On a host
    // thread, or one of the driver's own that the writer never waits for; never under the loader
    // lock (DllMain), which the writer needs to end. Again: nothing.
    void Close();

private:
    struct Batch;
    static DWORD WINAPI WriterThread(void* log);
    void WriteUntilClosed();
    bool WriteQueued();
    bool Add(Batch* batch, const char* line, uint32_t length);
    bool Flush(Batch* batch);
    void Release();

    std::atomic<bool> _on{false};
    std::atomic<bool> _closing{false};
    std::atomic<uint32_t> _dropped{0};
    LogQueue _queue;
    LogFile _file;
    char* _batch = nullptr;  // the writer's
    uint32_t _batch_limit = 0;
    HANDLE _wake = nullptr;
    HANDLE _thread = nullptr;
    bool _opened = false;
    void(WINAPI* _now)(FILETIME*) = nullptr;
};
