// The log file's size cap: a batch that would take the file past it first moves the file to
// asiotwhd.1.log, replacing the older one, and begins a new file; lines are never split.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "diagnostics/driver_log.h"
#include "diagnostics/log_location.h"
#include "tests/support/log_folder.h"
#include "tests/support/log_holder.h"
#include "tests/support/stream_setup.h"
#include "tests/support/watchdog.h"

namespace {

constexpr uint32_t kCap = 4096;

void WriteFileText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The numbers of lines "line N", in the file's order.
std::vector<int> Numbers(const std::string& path) {
    std::vector<int> numbers;
    for (const LogLine& line : ReadLogLines(path)) {
        EXPECT_EQ(line.text.rfind("line ", 0), 0u) << line.text;
        numbers.push_back(std::stoi(line.text.substr(5)));
    }
    return numbers;
}

TEST(LogRotation, RollsOverBeforeTheCapAndReplacesTheOlderFile) {
    Watchdog watchdog;
    LogFolder folder("rotation");
    const std::string current = folder.File(kLogFileName);
    const std::string older = folder.File(kOlderLogFileName);
    WriteFileText(older, "stale\r\n");
    // Three objects one after another, each queueing less than its queue holds, each writer
    // done before the next object begins.
    constexpr int kRounds = 3, kLines = 200;
    const int threads = ThreadCount();
    int next = 0;
    for (int round = 0; round < kRounds; ++round) {
        {
            DriverLog log;
            log.Open(folder.wide_path(), kCap);
            ASSERT_TRUE(log.On());
            for (int i = 0; i < kLines; ++i) log.Line("line {}", next++);
        }
        ASSERT_TRUE(WaitForThreadCount(threads, 20000));
    }

    const std::string older_text = ReadWholeFile(older);
    const std::string current_text = ReadWholeFile(current);
    EXPECT_LE(older_text.size(), kCap);
    EXPECT_LE(current_text.size(), kCap);
    EXPECT_FALSE(current_text.empty());
    const std::vector<int> in_older = Numbers(older);  // "stale" fails here: not replaced
    const std::vector<int> in_current = Numbers(current);
    ASSERT_FALSE(in_older.empty());
    ASSERT_FALSE(in_current.empty());
    EXPECT_GT(in_older.front(), 0) << "rolled over once only";
    for (size_t i = 1; i < in_older.size(); ++i) EXPECT_EQ(in_older[i], in_older[i - 1] + 1);
    EXPECT_EQ(in_current.front(), in_older.back() + 1);
    for (size_t i = 1; i < in_current.size(); ++i) EXPECT_EQ(in_current[i], in_current[i - 1] + 1);
    EXPECT_EQ(in_current.back(), next - 1);
}

TEST(LogRotation, AppendsBelowTheCapAndRollsOverAFileAlreadyPastIt) {
    Watchdog watchdog;
    const struct Case {
        const char* what;
        std::string before;  // asiotwhd.log when the log opens
        bool rolled_over;
        std::vector<int> numbers;  // in asiotwhd.log afterwards
    } cases[] = {
        {"below the cap", "2027-01-02 23:59:59.123 pid 1 tid 2 line 7\r\n", false, {7, 8}},
        {"past the cap", std::string(kCap + 10, 'x'), true, {8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int threads = ThreadCount();  // gtest's watcher of this thread's trace made first
        LogFolder folder("append");
        WriteFileText(folder.File(kLogFileName), c.before);
        {
            DriverLog log;
            log.Open(folder.wide_path(), kCap);
            ASSERT_TRUE(log.On());
            log.Line("line {}", 8);
        }
        ASSERT_TRUE(WaitForThreadCount(threads, 20000)) ;
        EXPECT_EQ(ReadWholeFile(folder.File(kOlderLogFileName)), c.rolled_over ? c.before : "");
        EXPECT_EQ(Numbers(folder.File(kLogFileName)), c.numbers);
    }
}

// A reader in another process that holds the file without FILE_SHARE_DELETE (a tail program)
// refuses the rename at the cap: the file goes on past it, no further than a quarter of the cap,
// and the rename is tried again until it works once the reader has let go. No line is lost.
TEST(LogRotation, ARenameRefusedByAReaderIsTriedAgain) {
    Watchdog watchdog;
    LogFolder folder("reader");
    const std::string current = folder.File(kLogFileName);
    const std::string older = folder.File(kOlderLogFileName);
    constexpr uint32_t kBound = kCap + kCap / 4;
    constexpr int kLines = 150;  // fewer than the queue holds, more than the bound takes, under two caps
    const int threads = ThreadCount();
    DriverLog log;
    {
        LogHolder reader("reader", current);
        ASSERT_TRUE(reader.Holding()) << reader.Errors();
        log.Open(folder.wide_path(), kCap);
        ASSERT_TRUE(log.On());
        for (int i = 0; i < kLines; ++i) log.Line("line {}", i);
        // Past the cap, as far as the next batch would not take it past the bound.
        EXPECT_TRUE(WaitForLogText(current, [](const std::string& text) { return text.size() > kCap; }));
        EXPECT_LE(ReadWholeFile(current).size(), kBound);
        EXPECT_FALSE(FileExists(older)) << "renamed under the reader";
    }  // the reader lets go and ends
    log.Close();
    ASSERT_TRUE(WaitForThreadCount(threads, 20000));

    EXPECT_LE(ReadWholeFile(older).size(), kBound);
    EXPECT_LE(ReadWholeFile(current).size(), kCap);
    EXPECT_GT(ReadWholeFile(older).size(), kCap) << "the older file is the one the reader held";
    std::vector<int> numbers = Numbers(older);
    for (int number : Numbers(current)) numbers.push_back(number);
    ASSERT_EQ(numbers.size(), static_cast<size_t>(kLines));
    for (int i = 0; i < kLines; ++i) EXPECT_EQ(numbers[i], i);
}

}  // namespace
