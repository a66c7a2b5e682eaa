// The log's lines as written: the time, process and thread before the text, and each
// placeholder filled from its argument the way the writer formats it.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "diagnostics/driver_log.h"
#include "diagnostics/log_location.h"
#include "tests/support/log_folder.h"
#include "tests/support/watchdog.h"

namespace {

std::vector<LogLine> LinesOf(const LogFolder& folder) { return ReadLogLines(folder.File(kLogFileName)); }

TEST(LogLine, Placeholders) {
    Watchdog watchdog;
    const std::string long_text(300, 'a');
    const char* none = nullptr;
    const struct Case {
        const char* expected;
        std::function<void(DriverLog&)> line;
    } cases[] = {
        {"no arguments", [](DriverLog& log) { log.Line("no arguments"); }},
        {"0", [](DriverLog& log) { log.Line("{}", 0); }},
        {"-42", [](DriverLog& log) { log.Line("{}", -42); }},
        {"-9223372036854775808", [](DriverLog& log) { log.Line("{}", INT64_MIN); }},
        {"18446744073709551615", [](DriverLog& log) { log.Line("{}", UINT64_MAX); }},
        {"4294967295", [](DriverLog& log) { log.Line("{}", uint32_t{4294967295u}); }},
        {"-128 255", [](DriverLog& log) { log.Line("{} {}", static_cast<signed char>(-128), uint8_t{255}); }},
        {"1 0", [](DriverLog& log) { log.Line("{} {}", true, false); }},
        {"0x0", [](DriverLog& log) { log.Line("{x}", 0); }},
        {"0xFF", [](DriverLog& log) { log.Line("{x}", 255u); }},
        {"0xFFFFFFFF", [](DriverLog& log) { log.Line("{x}", -1); }},
        {"0xFFFF", [](DriverLog& log) { log.Line("{x}", static_cast<short>(-1)); }},
        {"0xFFFFFFFFFFFFFFFF", [](DriverLog& log) { log.Line("{x}", int64_t{-1}); }},
        {"0x123456789ABCDEF0", [](DriverLog& log) { log.Line("{x}", uint64_t{0x123456789abcdef0}); }},
        {"hr 0x80004005", [](DriverLog& log) { log.Line("hr {x}", static_cast<long>(0x80004005)); }},
        {"3.14", [](DriverLog& log) { log.Line("{}", 3.14159); }},
        {"-2.50", [](DriverLog& log) { log.Line("{}", -2.5); }},
        {"0.25", [](DriverLog& log) { log.Line("{}", 0.25f); }},
        {"48000.00", [](DriverLog& log) { log.Line("{}", 48000.0); }},
        {"1.50", [](DriverLog& log) { log.Line("{x}", 1.5); }},
        {"name Speakers", [](DriverLog& log) { log.Line("name {}", "Speakers"); }},
        {"(null)", [none](DriverLog& log) { log.Line("{}", none); }},
        {"[]", [](DriverLog& log) { log.Line("[{}]", ""); }},
        {"Line In", [](DriverLog& log) { log.Line("{x}", "Line In"); }},
        {"a 1 b 0x1A c z d -0.50",
         [](DriverLog& log) { log.Line("a {} b {x} c {} d {}", 1, 26, "z", -0.5); }},
        {"1 2 3 4 5 6 7 8", [](DriverLog& log) { log.Line("{} {} {} {} {} {} {} {}", 1, 2, 3, 4, 5, 6, 7, 8); }},
        {"left {} and {x}", [](DriverLog& log) { log.Line("left {} and {x}"); }},
        {"one 1 {}", [](DriverLog& log) { log.Line("one {} {}", 1); }},
        {"extra", [](DriverLog& log) { log.Line("extra", 1, "two"); }},
        {"{y} { } {X} {x 7", [](DriverLog& log) { log.Line("{y} { } {X} {x {}", 7); }},
        {"two lines  in one", [](DriverLog& log) { log.Line("two {}", "lines\r\nin one"); }},
    };
    LogFolder folder("placeholders");
    DriverLog log;
    log.Open(folder.path(), kLogFileCap);
    ASSERT_TRUE(log.On());
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        c.line(log);
        expected.push_back(c.expected);
    }
    // The record's text area holds 200 characters of copied strings in all.
    log.Line("cut {}|{}", long_text.c_str(), "b");
    expected.push_back("cut " + std::string(200, 'a') + "|");
    log.Line("{}|{}", long_text.substr(0, 150).c_str(), long_text.c_str());
    expected.push_back(std::string(150, 'a') + "|" + std::string(50, 'a'));
    log.Close();

    const std::vector<LogLine> lines = LinesOf(folder);
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].text, expected[i]) << "line " << i;
}

TEST(LogLine, TimeProcessAndThreadOfTheCall) {
    Watchdog watchdog;
    LogFolder folder("prefix");
    DriverLog log;
    log.Open(folder.path(), kLogFileCap);
    ASSERT_TRUE(log.On());
    const std::string before = LogTimeNow();
    log.Line("from the test's thread");
    DWORD other_thread = 0;
    std::thread other([&] {
        other_thread = GetCurrentThreadId();
        log.Line("from another thread");
    });
    other.join();
    const std::string after = LogTimeNow();
    log.Close();

    const std::vector<LogLine> lines = LinesOf(folder);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].tid, GetCurrentThreadId());
    EXPECT_EQ(lines[1].tid, other_thread);
    for (const LogLine& line : lines) {
        EXPECT_EQ(line.pid, GetCurrentProcessId());
        EXPECT_LE(before, line.time);
        EXPECT_LE(line.time, after);
    }
    EXPECT_LE(lines[0].time, lines[1].time);
}

TEST(LogLine, StringsAreCopiedWhenQueued) {
    Watchdog watchdog;
    LogFolder folder("copied");
    DriverLog log;
    log.Open(folder.path(), kLogFileCap);
    ASSERT_TRUE(log.On());
    char name[32];
    for (int i = 0; i < 3; ++i) {
        snprintf(name, sizeof name, "device %d", i);
        log.Line("{}", name);
    }
    strcpy(name, "changed");
    log.Close();

    const std::vector<LogLine> lines = LinesOf(folder);
    ASSERT_EQ(lines.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(lines[i].text, "device " + std::to_string(i));
}

TEST(LogLine, CloseWithNothingQueuedTwiceAndLinesAfterIt) {
    Watchdog watchdog;
    LogFolder folder("close");
    {
        DriverLog log;
        log.Open(folder.path(), kLogFileCap);
        ASSERT_TRUE(log.On());
        log.Close();
        EXPECT_FALSE(log.On());
        EXPECT_TRUE(FileExists(folder.File(kLogFileName)));
        EXPECT_EQ(ReadWholeFile(folder.File(kLogFileName)), "");
        log.Close();
        log.Line("after close {}", "is left out");
        log.Open(folder.path(), kLogFileCap);
        EXPECT_FALSE(log.On()) << "a log opens once";
        log.Line("after a second open");
    }  // and the destructor's Close
    EXPECT_EQ(ReadWholeFile(folder.File(kLogFileName)), "");
    // Never opened: Close and the destructor have nothing to end.
    DriverLog never;
    never.Line("never opened");
    never.Close();
    EXPECT_FALSE(never.On());
}

}  // namespace
