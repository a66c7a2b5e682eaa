// The callback thread in the multimedia class scheduler's "Pro Audio" task: joined at its start,
// left before it ends, and what it got said in the log and the live status, also when avrt.dll
// is missing or the scheduler refuses. The simulated codec serves avrt.dll (Wine's own accepts
// anything). The log is switched on through the setting; only this process's lines count.
#include <gtest/gtest.h>

#include <windows.h>
#include <avrt.h>
#include <string>
#include <vector>

#include "common/settings.h"
#include "sim/twhdsim.h"
#include "status/status_reader.h"
#include "status/status_text.h"
#include "tests/support/driver_module.h"
#include "tests/support/host_recorder.h"
#include "tests/support/log_folder.h"
#include "tests/support/settings_values.h"
#include "tests/support/stream_setup.h"
#include "tests/support/watchdog.h"

namespace {

constexpr long kSize = 441;  // 10 ms at 44100 Hz

// This process's lines of the log that begin with `prefix`.
std::vector<std::string> OwnLinesStarting(const std::string& prefix) {
    // compare() with the prefix's length finds a line shorter than the prefix unequal, so short
    // lines need no check of their own. Matches stay in the order of the log, and repeats are
    // kept, which lets the caller notice a line written twice.
    std::vector<std::string> found;
    for (const LogLine& line : ReadLogLines(UserLogFile()))
        if (line.pid == GetCurrentProcessId() && line.text.compare(0, prefix.size(), prefix) == 0)
            found.push_back(line.text);
    return found;
}

// Gives the first status entry with this process's id. With none it records a failure and returns
// an empty entry, so the caller goes on and its own expectations fail too; ASSERT_ could not be
// used here, as it returns without a value.
StatusEntry OwnEntry() {
    for (const StatusEntry& entry : ReadStatus())
        if (entry.pid == GetCurrentProcessId()) return entry;
    ADD_FAILURE() << "no live status of this process";
    return StatusEntry();
}

// One way the thread's scheduling can turn out. `loaded` and `joined` are separate from `error`: a
// refused priority has an error, yet the library was loaded and the thread is in the task.
struct Case {
    const char* name;
    const char* injected;  // the function that fails, or null
    DWORD error;
    bool loaded;           // avrt.dll was loaded
    bool joined;           // the thread is in the task
    const char* line;      // the log's line, before its error when it has one
};

// The rows follow the order of the steps: load the library, join the task, raise the priority,
// with one row for each step failing. A line that ends in "error " gets the decimal code appended
// by the test, so JoinRefused expects "...error 1314".
const Case kCases[] = {
    {"Joined", nullptr, 0, true, true, "callback thread: Pro Audio task"},
    {"AvrtMissing", "LoadLibraryW", ERROR_MOD_NOT_FOUND, false, false,
     "callback thread: time-critical priority, the audio task unavailable: error "},
    {"JoinRefused", "AvSetMmThreadCharacteristicsW", ERROR_PRIVILEGE_NOT_HELD, true, false,
     "callback thread: time-critical priority, the audio task unavailable: error "},
    {"PriorityRefused", "AvSetMmThreadPriority", ERROR_SERVICE_NOT_ACTIVE, true, true,
     "callback thread: Pro Audio task, its priority not raised: error "},
};

class AudioTaskScheduling : public StreamTest<::testing::TestWithParam<Case>> {
protected:
    AudioTaskScheduling() : StreamTest(TWSIM_PACING_REALTIME, StreamHost::kTimeInfo) {}
    void SetUp() override {
        // The setting has to be in place before the test body creates its driver.
        StreamTest::SetUp();
        WriteSettingDword(HKEY_CURRENT_USER, kLogFileValue, 1);
        // The process id cannot tell one case's lines from another's when both run in this
        // process, so each case starts with no log file.
        DeleteFileA(UserLogFile().c_str());
    }
    void TearDown() override {
        ClearSettings();
        StreamTest::TearDown();
    }
};

TEST_P(AudioTaskScheduling, ToldInTheLogAndTheLiveStatusWhileItStreams) {
    Watchdog watchdog;
    const Case& test = GetParam();
    // Injected before the driver exists, so the failure is waiting whenever the driver first makes
    // the call.
    if (test.injected) TwSimInjectFailure(test.injected, 1, test.error);
    const std::string error = test.error ? std::to_string(test.error) : "";
    {
        // The inner block ends the driver's life before the log is read at the bottom of the test.
        DriverPtr driver = PreparedDriver({0, 1}, {0, 1}, kSize);
        ASSERT_TRUE(driver);
        ASSERT_EQ(driver->start(), ASE_OK);
        // Ten switches prove that the callback thread is past its start, where it joins the task
        // and reports the result. At real-time pace they take about 100 ms, far less than the
        // limit of 10 seconds.
        ASSERT_TRUE(TheHost().WaitForSwitches(10, 10000));
        const StatusEntry entry = OwnEntry();
        // Only the scheduling and error bits are compared. For PriorityRefused this expects the
        // plain Pro Audio note with no error bits: the refused priority is told in the log alone,
        // while a failed load or join puts its code into the status as well.
        EXPECT_EQ(entry.notes & (kStatusNoteSchedulingMask | kStatusNoteErrorMask),
                  test.joined ? kStatusNoteProAudio : TimeCriticalNote(test.error));
        const std::string shown = test.joined ? "; Pro Audio task"
                                              : "; time-critical priority, the audio task unavailable: error " + error;
        EXPECT_NE(StatusLine(entry).find(shown), std::string::npos) << StatusLine(entry);
        // The thread has to end before the counters below are read, since leaving the task and
        // freeing the library belong to its end.
        ASSERT_EQ(driver->stop(), ASE_OK);
        ASSERT_EQ(driver->disposeBuffers(), ASE_OK);

        TwSimAudioTask task;
        TwSimGetAudioTask(&task);
        // Each load needs its free. With AvrtMissing both counts are 0, because a failed load
        // leaves nothing to free.
        EXPECT_EQ(task.loads, test.loaded ? 1 : 0);
        EXPECT_EQ(task.frees, task.loads);
        EXPECT_EQ(task.joins, test.joined ? 1 : 0);
        EXPECT_EQ(task.leaves, task.joins) << "the thread ended in the task";
        // True for the Joined row alone. PriorityRefused has joined too, but its call was refused,
        // so the simulator counts no priority set and the last priority stays 0.
        const bool raised = test.joined && !test.injected;
        EXPECT_EQ(task.priority_sets, raised ? 1 : 0);
        EXPECT_EQ(task.last_priority, raised ? AVRT_PRIORITY_CRITICAL : 0);
        EXPECT_EQ(task.faults, 0);
    }
    // Comparing whole vectors demands exactly one such line: a second one, or none, fails as well
    // as a wrong text.
    EXPECT_EQ(OwnLinesStarting("callback thread: "), std::vector<std::string>{test.line + error});
}

// The row's name becomes part of the test's name, so it must be unique and made of letters and
// digits, without spaces.
INSTANTIATE_TEST_SUITE_P(Cases, AudioTaskScheduling, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The simulated scheduler itself refuses what the real one would: its calls, taken from the
// module its avrt.dll load gives.
class SimulatedAudioTask : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears the fault count, from which the tests below expect exact totals.
        TwSimReset();
        // The 10 characters held back are for "\avrt.dll": nine characters and the terminating
        // null.
        const UINT length = GetSystemDirectoryW(path, MAX_PATH - 10);
        ASSERT_GT(length, 0u);
        lstrcpyW(path + length, L"\\avrt.dll");
        // The test program takes both from Windows: the simulated ones are found by name.
        HMODULE sim = GetModuleHandleA("twhdsim.dll");
        ASSERT_TRUE(sim);
        load = Find<decltype(&LoadLibraryW)>(sim, "LoadLibraryW");
        unload = Find<decltype(&FreeLibrary)>(sim, "FreeLibrary");
        ASSERT_TRUE(load && unload);
        _avrt = load(path);
        // The simulator answers this load with its own module, so the three functions below come
        // from it and not from the system's library.
        ASSERT_EQ(_avrt, sim);
        join = Find<decltype(&AvSetMmThreadCharacteristicsW)>(_avrt, "AvSetMmThreadCharacteristicsW");
        raise = Find<decltype(&AvSetMmThreadPriority)>(_avrt, "AvSetMmThreadPriority");
        leave = Find<decltype(&AvRevertMmThreadCharacteristics)>(_avrt, "AvRevertMmThreadCharacteristics");
        ASSERT_TRUE(join && raise && leave);
    }
    void TearDown() override {
        // TearDown also runs when an assertion in SetUp failed, possibly before the load, hence
        // the check. The module is given back before the simulator is reset.
        if (_avrt) unload(_avrt);
        TwSimReset();
    }
    template <typename Function>
    static Function Find(HMODULE module, const char* name) {
        // The step through void (*)() keeps GCC from warning about a cast between unlike function
        // types. A name that is not exported gives null, which the assertions in SetUp catch.
        return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
    }
    static int Faults() {
        // The total since the last reset, so each expectation in a test includes the faults before
        // it.
        TwSimAudioTask task;
        TwSimGetAudioTask(&task);
        return task.faults;
    }

    wchar_t path[MAX_PATH];
    decltype(&LoadLibraryW) load = nullptr;
    decltype(&FreeLibrary) unload = nullptr;
    decltype(&AvSetMmThreadCharacteristicsW) join = nullptr;
    decltype(&AvSetMmThreadPriority) raise = nullptr;
    decltype(&AvRevertMmThreadCharacteristics) leave = nullptr;

private:
    HMODULE _avrt = nullptr;
};

TEST_F(SimulatedAudioTask, RefusesOtherTasksAndIndexes) {
    struct Join {
        const wchar_t* task;
        DWORD index;
        DWORD error;
    };
    const Join joins[] = {
        {L"Audio", 0, 1550},      // ERROR_INVALID_TASK_NAME
        {L"Pro Audio", 7, 1551},  // ERROR_INVALID_TASK_INDEX
    };
    for (const Join& bad : joins) {
        DWORD index = bad.index;
        // Cleared so that the code read below can only come from this join.
        SetLastError(0);
        EXPECT_EQ(join(bad.task, &index), nullptr);
        EXPECT_EQ(GetLastError(), bad.error);
    }
    EXPECT_EQ(Faults(), 2);
    DWORD index = 0;
    // The lower-case name is accepted, so case does not matter. A proper join, raise and leave add
    // nothing to the two faults.
    HANDLE task = join(L"pro audio", &index);
    ASSERT_TRUE(task);
    EXPECT_TRUE(raise(task, AVRT_PRIORITY_CRITICAL));
    EXPECT_TRUE(leave(task));
    EXPECT_EQ(Faults(), 2);
}

// What the second thread needs and what it got. It lives on the test's stack, so the test must
// wait for the thread before it returns.
struct Leaving {
    decltype(&AvRevertMmThreadCharacteristics) leave;
    HANDLE task;
    BOOL left;
};

DWORD WINAPI LeaveOnThisThread(void* context) {
    Leaving* leaving = static_cast<Leaving*>(context);
    leaving->left = leaving->leave(leaving->task);
    return 0;
}

TEST_F(SimulatedAudioTask, FaultsOnUnknownHandlesPrioritiesALeaveFromAnotherThreadAndAnEarlyFree) {
    Watchdog watchdog;
    DWORD index = 0;
    HANDLE task = join(L"Pro Audio", &index);
    ASSERT_TRUE(task);
    EXPECT_FALSE(raise(task, static_cast<AVRT_PRIORITY>(AVRT_PRIORITY_CRITICAL + 1)));
    EXPECT_FALSE(raise(reinterpret_cast<HANDLE>(0x1234), AVRT_PRIORITY_HIGH));
    // `left` starts as TRUE, so the expectation of FALSE holds only if the thread ran and its
    // leave was refused.
    Leaving leaving = {leave, task, TRUE};
    HANDLE thread = CreateThread(nullptr, 0, LeaveOnThisThread, &leaving, 0, nullptr);
    ASSERT_TRUE(thread);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    EXPECT_FALSE(leaving.left);
    // One fault each for the priority beyond the highest, the unknown handle and the leave from a
    // thread that never joined.
    EXPECT_EQ(Faults(), 3);
    // Freed, not refused, under a thread still in the task.
    EXPECT_TRUE(unload(load(path)));
    EXPECT_EQ(Faults(), 4);
    // Neither the refused leave nor the early free ended the membership, so the joining thread can
    // still leave, once. The second leave is the fifth fault.
    EXPECT_TRUE(leave(task));
    EXPECT_FALSE(leave(task));
    EXPECT_EQ(Faults(), 5);
}

}  // namespace
