// The writer thread of one driver object's log, and what it shares with the threads that queue
// lines. It lives on the heap with two references, the driver object's and its thread's, so that
// the thread may finish after the object has gone: a host's last Release never waits for another
// process that holds the log's mutex or file. The thread holds a reference to the module too.
#pragma once

#include <windows.h>
#include <atomic>
#include <cstdint>

#include "diagnostics/log_file.h"
#include "diagnostics/log_queue.h"

// Told once, on the writer thread, when the log stops for good: it may come before Open has
// returned, never after Close has. Close waits for it, so it takes nothing the caller of Close
// may hold.
using LogStopped = void (*)(void* context);

class LogWriter {
public:
    // Takes the memory and starts the thread, which makes `folder` when missing (null: the user's
    // log folder) and writes what is queued. Null when there is no memory or no thread.
    static LogWriter* Start(const wchar_t* folder, uint32_t cap_bytes, LogStopped stopped, void* context);

    bool On() const { return _on.load(std::memory_order_acquire); }
    // Producers: a record begun with `format`, the time and the calling thread, to fill and hand
    // to Publish; null when the queue is full, and the line is counted as dropped. Never waits.
    LogRecord* Claim(const char* format, uint32_t* position);
    void Publish(uint32_t position);

    // The object's side ends: no more lines and no report of a stop; waits a little for the
    // thread to write what was queued, and lets it finish on its own after that.
    void Close();
    void Release();

private:
    LogWriter(const wchar_t* folder, uint32_t cap_bytes, LogStopped stopped, void* context);
    ~LogWriter();
    static DWORD WINAPI Thread(void* writer);
    void Run();
    LogAppend Pass();
    LogAppend AddCount(const char* format, uint32_t count, uint32_t* told);
    LogAppend Add(const char* line, uint32_t length);
    LogAppend Flush();
    void Stop(const char* why, DWORD error);
    void Lose();
    void Stamp(LogRecord* record, const char* format) const;

    static constexpr uint32_t kBatchBytes = 16384;

    std::atomic<long> _references{2};
    std::atomic<bool> _on{true};
    std::atomic<uint32_t> _dropped{0};
    LogQueue _queue;
    HANDLE _wake;
    HANDLE _closing;  // manual-reset: set by Close
    HANDLE _finished;
    void(WINAPI* _now)(FILETIME*);
    SRWLOCK _report_lock = SRWLOCK_INIT;
    bool _closed = false;  // under _report_lock
    const LogStopped _stopped;
    void* const _context;

    // The thread's alone.
    wchar_t _folder[MAX_PATH] = {};  // empty: the user's
    bool _folder_fits = true;
    const uint32_t _cap;
    const uint32_t _batch_limit;
    LogFile _file;
    uint32_t _used = 0;   // bytes in the batch
    uint32_t _lines = 0;  // queued lines in it
    uint32_t _untold = 0;   // lines dropped and not yet said in the file
    uint32_t _earlier = 0;  // lines of earlier objects' logs lost, not yet said
    uint32_t _told_dropped = 0, _told_earlier = 0;  // of those, said in the batch
    char _batch[kBatchBytes];
};
