// The log's lines as written: the time, process and thread before the text, and each
// placeholder filled from its argument the way the writer formats it.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "diagnostics/driver_log.h"
#include "diagnostics/log_location.h"
#include "tests/support/log_folder.h"
#include "tests/support/wait_until.h"
#include "tests/support/watchdog.h"

namespace {

// The file's lines once it holds `count`.
std::vector<LogLine> LinesOf(const LogFolder& folder, size_t count) {
    // Lines may still be on their way to the file when the caller has closed the log, so the text
    // is polled until it holds `count` line ends. If the wait fails the file is read all the same,
    // so callers assert the size before they index the result.
    const std::string file = folder.File(kLogFileName);
    EXPECT_TRUE(WaitForLogText(file, [count](const std::string& text) { return LineEnds(text) >= count; }));
    return ReadLogLines(file);
}

// Each case queues one line in the same log, so line i of the file belongs to case i, and a line
// lost or split shows as a wrong count.
TEST(LogLine, Placeholders) {
    Watchdog watchdog;
    const std::string long_text(300, 'a');
    const char* none = nullptr;
    // The arguments' types matter as much as their values: -1 under {x} gives eight digits as an
    // int, four as a short and sixteen as an int64_t. The doubles mark the edges of two notations:
    // 0.005 rounds to 0.01 and 999999999.0 keeps two decimals, while 0.004 and 1e9 turn to an
    // exponent; zero stays 0.00. Placeholders without an argument stay as written, spare arguments
    // are dropped, and CR and LF each become a space.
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
        {"999999999.00 1.00e+09", [](DriverLog& log) { log.Line("{} {}", 999999999.0, 1e9); }},
        {"1.80e+308 -1.80e+308", [](DriverLog& log) { log.Line("{} {}", DBL_MAX, -DBL_MAX); }},
        {"0.00 0.01 4.00e-03 2.23e-308", [](DriverLog& log) { log.Line("{} {} {} {}", 0.0, 0.005, 0.004, DBL_MIN); }},
        {"inf -inf nan", [](DriverLog& log) { log.Line("{} {} {}", HUGE_VAL, -HUGE_VAL, NAN); }},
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
    log.Open(folder.wide_path(), kLogFileCap);
    ASSERT_TRUE(log.On());
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        c.line(log);
        expected.push_back(c.expected);
    }
    // The record's text area holds 200 characters of copied strings in all.
    log.Line("cut {}|{}", long_text.c_str(), "b");
    // The first string takes all 200 characters, so "b" has no room left and comes out empty; the
    // format's own "|" does not count towards the area.
    expected.push_back("cut " + std::string(200, 'a') + "|");
    // The first string is a temporary that is gone once this statement ends, so its characters
    // must be copied within the call. It takes 150 of the 200, which leaves 50 for the second.
    log.Line("{}|{}", long_text.substr(0, 150).c_str(), long_text.c_str());
    expected.push_back(std::string(150, 'a') + "|" + std::string(50, 'a'));
    log.Close();

    const std::vector<LogLine> lines = LinesOf(folder, expected.size());
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].text, expected[i]) << "line " << i;
}

// What the system says of `error`, as a user reads it: without the line end and final period.
std::string SystemText(DWORD error) {
    char text[512];
    // Inserts are ignored because a system text may contain markers such as %1 and no arguments
    // are passed for them. For a number without a text the call returns 0.
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                  sizeof text, nullptr);
    // Built from the returned length, so 0 gives an empty string and the unset buffer is not read.
    // A text "Access is denied.\r\n" then loses its line feed, carriage return and period in turn.
    std::string said(text, length);
    while (!said.empty() && (said.back() == '\r' || said.back() == '\n' || said.back() == '.')) said.pop_back();
    return said;
}

TEST(LogLine, SystemErrorsWithTheSystemsText) {
    Watchdog watchdog;
    const struct Case {
        DWORD error;
        const char* number;  // as "{e}" begins
        bool has_text;
    } cases[] = {
        {ERROR_ACCESS_DENIED, "5 (0x5)", true},
        {ERROR_NOT_FOUND, "1168 (0x490)", true},
        {ERROR_SHARING_VIOLATION, "32 (0x20)", true},
        {0x2F2908, "3090696 (0x2F2908)", false},  // a request code, no error: the system has no text
    };
    LogFolder folder("errors");
    DriverLog log;
    log.Open(folder.wide_path(), kLogFileCap);
    ASSERT_TRUE(log.On());
    for (const Case& c : cases) log.Line("failed: system error {e}", c.error);
    log.Close();

    const std::vector<LogLine> lines = LinesOf(folder, std::size(cases));
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); ++i) {
        const Case& c = cases[i];
        const std::string text = SystemText(c.error);
        // Checks the table's own premise on this system first: if error 5 had no text here, the
        // comparison below would expect the wrong ending.
        ASSERT_EQ(!text.empty(), c.has_text) << c.number << ": " << text;
        EXPECT_EQ(lines[i].text, "failed: system error " + std::string(c.number) + (c.has_text ? ": " + text : ""));
    }
}

TEST(LogLine, TimeProcessAndThreadOfTheCall) {
    Watchdog watchdog;
    LogFolder folder("prefix");
    DriverLog log;
    log.Open(folder.wide_path(), kLogFileCap);
    ASSERT_TRUE(log.On());
    // The two readings enclose both calls to Line. `after` is taken before Close, so a time
    // stamped at the writing instead of at the call could fall outside them.
    const std::string before = LogTimeNow();
    log.Line("from the test's thread");
    DWORD other_thread = 0;
    std::thread other([&] {
        other_thread = GetCurrentThreadId();
        log.Line("from another thread");
    });
    // The join makes other_thread readable here and ensures that both lines are queued before
    // `after` is taken.
    other.join();
    const std::string after = LogTimeNow();
    log.Close();

    const std::vector<LogLine> lines = LinesOf(folder, 2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].tid, GetCurrentThreadId());
    EXPECT_EQ(lines[1].tid, other_thread);
    for (const LogLine& line : lines) {
        EXPECT_EQ(line.pid, GetCurrentProcessId());
        // Times compare as text, which follows the clock because their fields have fixed widths
        // and run from year to millisecond.
        EXPECT_LE(before, line.time);
        EXPECT_LE(line.time, after);
    }
    EXPECT_LE(lines[0].time, lines[1].time);
}

TEST(LogLine, StringsAreCopiedWhenQueued) {
    Watchdog watchdog;
    LogFolder folder("copied");
    DriverLog log;
    log.Open(folder.wide_path(), kLogFileCap);
    ASSERT_TRUE(log.On());
    char name[32];
    for (int i = 0; i < 3; ++i) {
        snprintf(name, sizeof name, "device %d", i);
        log.Line("{}", name);
    }
    // All three lines were given this same buffer. It is overwritten before Close, so a log that
    // kept the pointer could print "changed" in place of "device 0" to "device 2".
    strcpy(name, "changed");
    log.Close();

    const std::vector<LogLine> lines = LinesOf(folder, 3);
    ASSERT_EQ(lines.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(lines[i].text, "device " + std::to_string(i));
}

TEST(LogLine, CloseWithNothingQueuedTwiceAndLinesAfterIt) {
    Watchdog watchdog;
    LogFolder folder("close");
    {
        DriverLog log;
        log.Open(folder.wide_path(), kLogFileCap);
        ASSERT_TRUE(log.On());
        log.Close();
        EXPECT_FALSE(log.On());
        // Opening creates the file even when no line follows. Waiting for it first makes sure that
        // the empty text read next is that of an existing file.
        EXPECT_TRUE(WaitUntil([&] { return FileExists(folder.File(kLogFileName)); }, 20000));
        EXPECT_EQ(ReadWholeFile(folder.File(kLogFileName)), "");
        log.Close();
        log.Line("after close {}", "is left out");
        // Close is final for the object: On stays false and the next line goes nowhere, so the
        // file is still empty after the block.
        log.Open(folder.wide_path(), kLogFileCap);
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
