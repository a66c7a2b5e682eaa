// Another process holds what the log needs: its mutex (a hung or stuck host), or its file (an
// editor that shares nothing). Close returns while it holds, the lines go out once it lets go,
// and what could not wait is dropped, counted and told; a log that ends before it can write
// leaves the count to the next log of the process.
#include <gtest/gtest.h>

#include <windows.h>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "diagnostics/driver_log.h"
#include "diagnostics/log_location.h"
#include "tests/support/log_folder.h"
#include "tests/support/log_holder.h"
#include "tests/support/stream_setup.h"
#include "tests/support/trace_capture.h"
#include "tests/support/watchdog.h"

namespace {

// The lines of the file: "line N" counted, and the counts that the log says it lost.
struct Tally {
    int lines = 0;
    unsigned dropped = 0, drop_lines = 0;
    unsigned earlier = 0;
    std::vector<std::string> others;
};

constexpr char kDropped[] = " lines dropped: the log could not keep up, or its file was busy";
constexpr char kEarlier[] = " lines of an earlier driver object's log were lost: its file could not be written";

Tally TallyOf(const std::string& text) {
    Tally tally;
    size_t at = 0;
    for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
        const std::string line = text.substr(at, end - at);
        const size_t tid = line.find(" tid ");
        const std::string said = tid == std::string::npos ? line : line.substr(line.find(' ', tid + 5) + 1);
        unsigned count;
        if (said.rfind("line ", 0) == 0) {
            ++tally.lines;
        } else if (CountBefore(said, kDropped, &count)) {
            tally.dropped += count;
            ++tally.drop_lines;
        } else if (CountBefore(said, kEarlier, &count)) {
            tally.earlier += count;
        } else {
            tally.others.push_back(said);
        }
    }
    return tally;
}

// Whoever holds, Close returns while it still holds and before any line is written; the lines
// go out once it lets go, written by the thread that Close did not wait for.
TEST(LogBusy, CloseReturnsWhileAnotherProcessHoldsTheLog) {
    Watchdog watchdog;
    for (const char* what : {"mutex", "exclusive"}) {
        SCOPED_TRACE(what);
        LogFolder folder(std::string("held-") + what);
        const std::string file = folder.File(kLogFileName);
        LogHolder holder(what, file);
        ASSERT_TRUE(holder.Holding()) << holder.Errors();
        DriverLog log;
        log.Open(folder.wide_path(), kLogFileCap);
        ASSERT_TRUE(log.On());
        constexpr int kLines = 50;
        for (int i = 0; i < kLines; ++i) log.Line("line {}", i);
        const DWORD closing = GetTickCount();
        log.Close();
        printf("Close returned after %lu ms while %s was held\n", GetTickCount() - closing, what);
        EXPECT_TRUE(holder.StillHolding());
        EXPECT_EQ(TallyOf(ReadWholeFile(file)).lines, 0) << "written under the holder";
        holder.Let();
        EXPECT_TRUE(WaitForLogText(file, [](const std::string& text) { return TallyOf(text).lines == kLines; }))
            << ReadWholeFile(file);
        const Tally tally = TallyOf(ReadWholeFile(file));
        EXPECT_EQ(tally.drop_lines, 0u);
        EXPECT_TRUE(tally.others.empty()) << tally.others.front();
    }
}

// Far more lines than the queue and a batch hold while the mutex is held: the count of those
// dropped reaches the file after them, and adds up with the lines written to all that were made.
TEST(LogBusy, LinesDroppedWhileHeldAreCountedInTheFile) {
    Watchdog watchdog;
    LogFolder folder("dropped");
    const std::string file = folder.File(kLogFileName);
    LogHolder holder("mutex", file);
    ASSERT_TRUE(holder.Holding()) << holder.Errors();
    DriverLog log;
    log.Open(folder.wide_path(), kLogFileCap);
    ASSERT_TRUE(log.On());
    constexpr int kLines = 2000;
    for (int i = 0; i < kLines; ++i) log.Line("line {}", i);
    holder.Let();
    EXPECT_TRUE(WaitForLogText(file, [](const std::string& text) {
        const Tally tally = TallyOf(text);
        return tally.lines + static_cast<int>(tally.dropped) >= kLines;
    })) << ReadWholeFile(file);
    log.Line("line {}", kLines);
    log.Close();
    EXPECT_TRUE(WaitForLogText(file, [](const std::string& text) { return text.find("line 2000\r\n") != text.npos; }));
    const Tally tally = TallyOf(ReadWholeFile(file));
    EXPECT_GT(tally.drop_lines, 0u);
    EXPECT_GT(tally.lines, 1);
    EXPECT_EQ(tally.lines + static_cast<int>(tally.dropped), kLines + 1);
    EXPECT_TRUE(tally.others.empty()) << tally.others.front();
    ReadLogLines(file);  // every line whole
}

// A log whose writer gives up while another holds the mutex: the next log of the process says
// how many lines were lost, once the mutex is free again, and the debugger's output at once.
TEST(LogBusy, TheNextLogSaysWhatAnEndedOneLost) {
    Watchdog watchdog;
    LogFolder folder("lost");
    const std::string file = folder.File(kLogFileName);
    LogHolder holder("mutex", file);
    ASSERT_TRUE(holder.Holding()) << holder.Errors();
    const TraceCapture traces;
    const int threads = ThreadCount();
    constexpr int kLines = 100;
    {
        DriverLog log;
        log.Open(folder.wide_path(), kLogFileCap);
        ASSERT_TRUE(log.On());
        for (int i = 0; i < kLines; ++i) log.Line("line {}", i);
    }
    ASSERT_TRUE(WaitForThreadCount(threads, 30000)) << "the writer never gave up";
    // Said at once too, for a process that ends before another log can say it.
    EXPECT_EQ(traces.Lines(), std::vector<std::string>{"ASIOTWHDA:DriverLog: " + std::to_string(kLines) +
                                                        " lines of the troubleshooting log lost: its file could not "
                                                        "be written\n"});
    holder.Let();
    {
        DriverLog log;
        log.Open(folder.wide_path(), kLogFileCap);
        ASSERT_TRUE(log.On());
        log.Line("the next object's");
    }
    EXPECT_TRUE(WaitForLogText(file, [](const std::string& text) { return TallyOf(text).earlier > 0; }))
        << ReadWholeFile(file);
    const Tally tally = TallyOf(ReadWholeFile(file));
    EXPECT_EQ(tally.lines, 0);
    EXPECT_EQ(tally.earlier, static_cast<unsigned>(kLines));
    EXPECT_EQ(tally.others, std::vector<std::string>{"the next object's"});
}

}  // namespace
