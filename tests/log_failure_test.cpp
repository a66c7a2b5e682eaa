// A log that cannot be kept where it should be stays off, and a file that stops taking lines
// turns the log off for good; neither hangs nor touches anything else.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include "diagnostics/driver_log.h"
#include "diagnostics/log_location.h"
#include "tests/support/log_folder.h"
#include "tests/support/wait_until.h"
#include "tests/support/watchdog.h"

namespace {

void WriteFileText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A handle to `path` that shares nothing, as a program that locks the file holds it.
HANDLE Lock(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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

TEST(LogFailure, OffWhereNoFileCanBeOpened) {
    Watchdog watchdog;
    LogFolder folder("unopenable");
    HANDLE locked = INVALID_HANDLE_VALUE;
    const struct Case {
        const char* what;
        std::function<std::string()> prepare;  // the log's folder
        std::string untouched;                 // a file that must keep its text "kept"
    } cases[] = {
        {"the folder is a file",
         [&] {
             WriteFileText(folder.File("file"), "kept");
             return folder.File("file");
         },
         folder.File("file")},
        {"a log file that another program locks",
         [&] {
             WriteFileText(folder.File(kLogFileName), "kept");
             locked = Lock(folder.File(kLogFileName));
             return std::string(folder.path());
         },
         folder.File(kLogFileName)},
        {"a path too long", [] { return std::string(MAX_PATH, 'a'); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string where = c.prepare();
        DriverLog log;
        log.Open(where.c_str(), kLogFileCap);
        EXPECT_FALSE(log.On());
        log.Line("not written {}", 1);
        log.Close();
        if (locked != INVALID_HANDLE_VALUE) CloseHandle(locked);
        locked = INVALID_HANDLE_VALUE;
        if (!c.untouched.empty()) {
            EXPECT_EQ(ReadWholeFile(c.untouched), "kept");
        }
    }
}

TEST(LogFailure, OffWhereTheLogFileIsReadOnly) {
    Watchdog watchdog;
    LogFolder folder("read-only");
    if (!ReadOnlyRefusesWrites(folder)) GTEST_SKIP() << "read-only files take writes here (Wine as root)";
    const std::string file = folder.File(kLogFileName);
    WriteFileText(file, "kept");
    SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY);
    DriverLog log;
    log.Open(folder.path(), kLogFileCap);
    EXPECT_FALSE(log.On());
    log.Line("not written");
    log.Close();
    EXPECT_EQ(ReadWholeFile(file), "kept");
}

TEST(LogFailure, AFileThatStopsTakingLinesTurnsTheLogOffForGood) {
    Watchdog watchdog;
    LogFolder folder("stops");
    const std::string file = folder.File(kLogFileName);
    DriverLog log;
    log.Open(folder.path(), kLogFileCap);
    ASSERT_TRUE(log.On());
    const HANDLE locked = Lock(file);
    ASSERT_NE(locked, INVALID_HANDLE_VALUE);
    log.Line("refused");
    ASSERT_TRUE(WaitUntil([&] { return !log.On(); }, 30000));
    // Open to it again, but the log stays off: it does not try the file again.
    CloseHandle(locked);
    log.Line("after the failure");
    log.Close();
    EXPECT_EQ(ReadWholeFile(file), "");
}

}  // namespace
