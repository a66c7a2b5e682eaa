// The troubleshooting log of one driver object. Any thread queues lines without waiting, the
// real-time callback thread included; a writer thread of the log's own formats them and appends
// them to the shared file in batches. The log never changes what the driver does and never makes
// a call wait for another process: lines it cannot write are dropped and counted, a busy file is
// tried again later, and when it stops for good it says so once.
#pragma once

#include <cstdint>

#include "diagnostics/log_writer.h"

class DriverLog {
public:
    DriverLog() = default;
    ~DriverLog();
    DriverLog(const DriverLog&) = delete;
    DriverLog& operator=(const DriverLog&) = delete;

    // When the LogFile setting is on: takes the queue's memory and starts the writer thread, which
    // makes the log folder when missing. On a host thread; once per object: a later Open, even
    // after Close, changes nothing. `stopped(context)` is told when the log stops for good (null:
    // only the trace says so).
    void Open(LogStopped stopped = nullptr, void* context = nullptr);
    // The same in `folder` (null: the user's log folder), with files of at most `cap_bytes`,
    // whatever the setting says.
    void Open(const wchar_t* folder, uint32_t cap_bytes, LogStopped stopped = nullptr, void* context = nullptr);
    bool On() const { return _writer && _writer->On(); }

    // Queues one line, or counts it as dropped when the queue is full. Never waits, allocates or
    // formats. `format` is a string literal: "{}" takes an integer (in decimal), a C string or a
    // double (two decimals), "{x}" an integer as 0x and upper-case hex, "{e}" a system error
    // code with its text (FormatLogText). Strings are copied now, as far as the record's text area
    // holds them; the time and the thread are taken now.
    template <typename... Args>
    void Line(const char* format, const Args&... args) {
        static_assert(sizeof...(Args) <= LogRecord::kMaxArgs, "at most eight arguments");
        if (!On()) return;
        uint32_t position;
        LogRecord* record = _writer->Claim(format, &position);
        if (!record) return;
        (record->Put(args), ...);
        _writer->Publish(position);
    }

    // Later lines are left out; what was queued is written by the writer thread, which finishes on
    // its own. Waits for no other process; never under the loader lock (DllMain), which a thread
    // needs to start. Again: nothing.
    void Close();

private:
    LogWriter* _writer = nullptr;  // until the object goes: a Line that raced Close may still use it
    bool _opened = false;
    bool _closed = false;
};
