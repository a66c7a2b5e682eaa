// A log that cannot be kept where it should be stops for good and says so once: in the
// debugger's output, since no line of it can be written, and to the driver object through its
// report; it neither hangs nor touches anything else.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <string>

#include "diagnostics/driver_log.h"
#include "diagnostics/log_location.h"
#include "tests/support/log_folder.h"
#include "tests/support/stream_setup.h"
#include "tests/support/trace_capture.h"
#include "tests/support/wait_until.h"
#include "tests/support/watchdog.h"

namespace {

void WriteFileText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Wine maps the read-only attribute to the file's Unix permissions, which root writes through.
bool ReadOnlyRefusesWrites(const LogFolder& folder) {
    const std::string probe = folder.File("probe");
    WriteFileText(probe, "");
    SetFileAttributesA(probe.c_str(), FILE_ATTRIBUTE_READONLY);
    const HANDLE file = CreateFileA(probe.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    SetFileAttributesA(probe.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(probe.c_str());
    return file == INVALID_HANDLE_VALUE;
}

void CountStop(void* stops) { ++*static_cast<std::atomic<int>*>(stops); }

int TracesWith(const TraceCapture& traces, const std::string& part) {
    int count = 0;
    for (const std::string& line : traces.Lines()) count += line.find(part) != std::string::npos;
    return count;
}

TEST(LogFailure, StopsForGoodAndSaysSoOnce) {
    Watchdog watchdog;
    LogFolder folder("unopenable");
    const bool read_only = ReadOnlyRefusesWrites(folder);
    const struct Case {
        const char* what;
        std::function<std::wstring()> prepare;  // the log's folder
        std::string untouched;                  // a file that must keep its text "kept"
        const char* said;                       // in the trace line
    } cases[] = {
        {"the folder is a file",
         [&] {
             WriteFileText(folder.File("file"), "kept");
             return Wide(folder.File("file"));
         },
         folder.File("file"), "troubleshooting log stopped: the log file cannot be opened: system error "},
        {"a path too long", [] { return std::wstring(MAX_PATH, L'a'); }, "",
         "troubleshooting log stopped: the log's folder is unknown, or its path does not fit"},
        {"a folder path that leaves no room for the file's name", [] { return std::wstring(MAX_PATH - 5, L'a'); }, "",
         "troubleshooting log stopped: the log's path does not fit"},
        {"a read-only log file",
         [&] {
             WriteFileText(folder.File(kLogFileName), "kept");
             SetFileAttributesA(folder.File(kLogFileName).c_str(), FILE_ATTRIBUTE_READONLY);
             return std::wstring(folder.wide_path());
         },
         folder.File(kLogFileName), "troubleshooting log stopped: the log file cannot be opened: system error 5 (0x5)"},
    };
    for (const Case& c : cases) {
        if (!read_only && c.untouched == folder.File(kLogFileName)) continue;  // root writes through it
        SCOPED_TRACE(c.what);
        const TraceCapture traces;
        const int threads = ThreadCount();
        const std::wstring where = c.prepare();
        std::atomic<int> stops{0};
        {
            DriverLog log;
            log.Open(where.c_str(), kLogFileCap, CountStop, &stops);
            log.Line("not written {}", 1);
            EXPECT_TRUE(WaitUntil([&] { return stops == 1; }, 20000));
            EXPECT_FALSE(log.On());
            log.Line("not written {}", 2);
        }
        EXPECT_TRUE(WaitForThreadCount(threads, 20000)) << "the writer goes on";
        EXPECT_EQ(stops, 1);
        EXPECT_EQ(TracesWith(traces, c.said), 1);
        EXPECT_EQ(TracesWith(traces, "troubleshooting log stopped"), 1);
        if (!c.untouched.empty()) {
            SetFileAttributesA(c.untouched.c_str(), FILE_ATTRIBUTE_NORMAL);
            EXPECT_EQ(ReadWholeFile(c.untouched), "kept");
            DeleteFileA(c.untouched.c_str());
        }
    }
}

}  // namespace
