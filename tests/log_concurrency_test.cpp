// Many writers at once: two processes appending to the same file, and many threads of one
// process filling the queue faster than it is written.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "diagnostics/driver_log.h"
#include "diagnostics/log_location.h"
#include "tests/support/log_folder.h"
#include "tests/support/started_program.h"
#include "tests/support/stream_setup.h"
#include "tests/support/watchdog.h"

namespace {

// Both tests number the lines they log, then read the file back and use the numbers to check order
// and account for losses. The first starts two copies of log_writer.exe from this program's own
// folder, passes both the name of one event, and matches each line's process id to its writer. The
// second holds the log's mutex while eight threads queue lines, to force drops, then adds up lines
// written and dropped.
std::string ProgramPath(const char* name) {
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string folder(path);
    return folder.substr(0, folder.rfind('\\') + 1) + name;
}

// "TAG line N" of `prefix`: TAG and N, or false.
bool Numbered(const std::string& text, const std::string& prefix, int* tag, int* number) {
    if (text.rfind(prefix, 0) != 0) return false;
    return sscanf(text.c_str() + prefix.size(), "%d line %d", tag, number) == 2;
}

TEST(LogConcurrency, TwoProcessesAppendWholeLinesInTheirOrder) {
    Watchdog watchdog(120000);
    LogFolder folder("processes");
    const std::string start_name = "AsioTwHdLogTestStart." + std::to_string(GetCurrentProcessId());
    // Manual reset, so one SetEvent releases both writers and the event stays set for one that
    // comes to it late. It is made before they start, so that its name exists when they look for
    // it.
    const HANDLE start = CreateEventA(nullptr, TRUE, FALSE, start_name.c_str());
    ASSERT_NE(start, nullptr);
    constexpr int kRounds = 20, kLines = 200;
    std::vector<std::unique_ptr<StartedProgram>> writers;
    for (int tag = 0; tag < 2; ++tag) {
        writers.push_back(std::make_unique<StartedProgram>('"' + ProgramPath("log_writer.exe") + "\" \"" +
                                                           folder.path() + "\" " + std::to_string(tag) + " " +
                                                           std::to_string(kRounds) + " " + std::to_string(kLines) +
                                                           " " + start_name));
        ASSERT_TRUE(writers.back()->started());
    }
    SetEvent(start);
    std::map<DWORD, int> tag_of;
    for (int tag = 0; tag < 2; ++tag) {
        EXPECT_EQ(writers[tag]->Wait(60000), 0) << writers[tag]->Errors();
        tag_of[writers[tag]->id()] = tag;
    }
    CloseHandle(start);

    // The number each writer's next line must carry. Demanding equality catches a lost, repeated
    // or reordered line; the numbers run on across rounds, from 0 to 20 * 200 - 1 = 3999.
    int next[2] = {0, 0};
    for (const LogLine& line : ReadLogLines(folder.File(kLogFileName))) {
        int tag, number;
        ASSERT_TRUE(Numbered(line.text, "writer ", &tag, &number)) << line.text;
        ASSERT_TRUE(tag == 0 || tag == 1);
        ASSERT_EQ(tag_of.at(line.pid), tag);
        ASSERT_EQ(number, next[tag]) << "writer " << tag;
        ++next[tag];
    }
    EXPECT_EQ(next[0], kRounds * kLines);
    EXPECT_EQ(next[1], kRounds * kLines);
}

TEST(LogConcurrency, AFullQueueDropsLinesAndSaysHowMany) {
    Watchdog watchdog;
    LogFolder folder("full");
    constexpr int kThreads = 8, kLines = 500;
    // Counted before the log exists, so that a return to this number shows the log's writer thread
    // has ended. Inside the block the name means the vector of threads; after it, this count
    // again.
    const int threads = ThreadCount();
    {
        DriverLog log;
        log.Open(folder.wide_path(), kLogFileCap);
        ASSERT_TRUE(log.On());
        // While another holder has the file's mutex nothing is written, so the queue and the
        // writer's batch together hold far fewer than the lines queued here.
        const HANDLE mutex = CreateMutexA(nullptr, FALSE, "Local\\AsioTwHdLog");
        ASSERT_NE(mutex, nullptr);
        ASSERT_EQ(WaitForSingleObject(mutex, 10000), WAIT_OBJECT_0);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&log, t] {
                for (int i = 0; i < kLines; ++i) log.Line("thread {} line {}", t, i);
            });
        }
        for (std::thread& thread : threads) thread.join();
        // Released only after the joins, so all the lines were made while nothing could be
        // written, and before the log's destructor runs at the block's end. A mutex must be
        // released by the thread that took it, here the test's own.
        ReleaseMutex(mutex);
        CloseHandle(mutex);
    }
    ASSERT_TRUE(WaitForThreadCount(threads, 30000)) << "the writer goes on";

    int last[kThreads];
    for (int& number : last) number = -1;
    int written = 0, dropped = 0, drop_lines = 0;
    for (const LogLine& line : ReadLogLines(folder.File(kLogFileName))) {
        EXPECT_EQ(line.pid, GetCurrentProcessId());
        int tag, number;
        unsigned count;
        if (Numbered(line.text, "thread ", &tag, &number)) {
            ASSERT_TRUE(tag >= 0 && tag < kThreads);
            EXPECT_GT(number, last[tag]) << "thread " << tag;
            last[tag] = number;
            ++written;
        } else if (CountBefore(line.text, " lines dropped: the log could not keep up, or its file was busy", &count)) {
            dropped += count;
            ++drop_lines;
        } else {
            ADD_FAILURE() << line.text;
        }
    }
    EXPECT_GT(written, 0);
    EXPECT_GT(drop_lines, 0);
    // Each of the 8 * 500 = 4000 lines is either in the file or in a drop count: 700 written would
    // need 3300 dropped.
    EXPECT_EQ(written + dropped, kThreads * kLines);
}

}  // namespace
