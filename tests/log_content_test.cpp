// The troubleshooting log as a user reads it: a full session, and the failures a user would look
// for, each found by its line. The log is switched on through the setting, as the panel does, and
// read back from the user's folder; only this process's lines count, since other test programs
// may log at the same time.
#include <gtest/gtest.h>

#include <windows.h>
#include <atomic>
#include <functional>
#include <cstdio>
#include <cwchar>
#include <sstream>
#include <string>
#include <vector>

#include "common/settings.h"
#include "diagnostics/log_location.h"
#include "sim/twhdsim.h"
#include "status/status_reader.h"
#include "tests/support/driver_module.h"
#include "tests/support/host_recorder.h"
#include "tests/support/log_folder.h"
#include "tests/support/log_holder.h"
#include "tests/support/power_windows.h"
#include "tests/support/settings_values.h"
#include "tests/support/squatted_section.h"
#include "tests/support/stream_setup.h"
#include "tests/support/trace_capture.h"
#include "tests/support/wait_until.h"
#include "tests/support/watchdog.h"

namespace {

constexpr long kSize = 441;  // 10 ms at 44100 Hz

std::string LogPath() { return UserLogFile(); }
// The user's log folder; ASCII in the test prefix.
std::string Folder() {
    const std::string path = LogPath();
    return path.substr(0, path.rfind('\\'));
}

// This process's lines of the log file's text, each without its time, process and thread.
std::vector<std::string> OwnLinesOf(const std::string& text) {
    std::istringstream file(text);
    const std::string mark = " pid " + std::to_string(GetCurrentProcessId()) + " tid ";
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t at = line.find(mark);
        if (at == std::string::npos) continue;
        const size_t text_at = line.find(' ', at + mark.size());
        lines.push_back(text_at == std::string::npos ? "" : line.substr(text_at + 1));
    }
    return lines;
}

bool Destroyed(const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
        if (line.rfind("driver object destroyed", 0) == 0) return true;
    return false;
}

// This process's lines of the current log as they are now.
std::vector<std::string> OwnLinesNow() { return OwnLinesOf(ReadWholeFile(LogPath())); }
// The same once the driver object's last line is in: the writer may still be writing when the
// object's release returns.
std::vector<std::string> OwnLines() {
    WaitForLogText(LogPath(), [](const std::string& text) { return Destroyed(OwnLinesOf(text)); });
    return OwnLinesNow();
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
}

// Each of `expected` begins a line, in this order.
void ExpectInOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
    size_t at = 0;
    for (const std::string& want : expected) {
        while (at < lines.size() && lines[at].compare(0, want.size(), want) != 0) ++at;
        ASSERT_LT(at, lines.size()) << "no line \"" << want << "\" in its place:\n" << Joined(lines);
        ++at;
    }
}

bool HasLineWith(const std::vector<std::string>& lines, const std::string& part) {
    for (const std::string& line : lines)
        if (line.find(part) != std::string::npos) return true;
    return false;
}

class LogContent : public StreamTest<> {
public:
    // Buffers on input 0 and output 0.
    ASIOError MakeBuffers(IASIO* driver) { return CreateBuffers(driver, {0}, {0}, kSize); }

protected:
    LogContent() : StreamTest(TWSIM_PACING_REALTIME, StreamHost::kTimeInfo) {}
    void SetUp() override {
        StreamTest::SetUp();
        WriteSettingDword(HKEY_CURRENT_USER, kLogFileValue, 1);
        DeleteFileA(LogPath().c_str());
    }
    void TearDown() override {
        ClearSettings();
        StreamTest::TearDown();
    }

    // Streams until `switches` switches reached the host, then stops.
    void Stream(IASIO* driver, size_t switches) {
        ASSERT_EQ(driver->start(), ASE_OK);
        ASSERT_TRUE(TheHost().WaitForSwitches(switches, 10000));
        ASSERT_EQ(driver->stop(), ASE_OK);
    }
};

TEST_F(LogContent, AFullSession) {
    Watchdog watchdog;
    {
        DriverPtr driver = PreparedDriver({0, 1}, {0, 1}, kSize);
        ASSERT_TRUE(driver);
        ASIOSamples position;
        ASIOTimeStamp stamp;
        for (int i = 0; i < 3; ++i) driver->getSamplePosition(&position, &stamp);
        // A host probes every rate it knows: a rate the codec lacks is an answer, not a failure.
        for (double rate : {8000.0, 11025.0, 22050.0, 44100.0, 352800.0, 384000.0}) driver->canSampleRate(rate);
        Stream(driver.get(), 10);
        ASSERT_EQ(driver->disposeBuffers(), ASE_OK);
    }
    const std::vector<std::string> lines = OwnLines();
    EXPECT_FALSE(HasLineWith(lines, "canSampleRate(")) << Joined(lines);
    EXPECT_FALSE(HasLineWith(lines, "failure")) << "a healthy session logs no failure:\n" << Joined(lines);
    ExpectInOrder(lines, {
        "driver object made in log_content_test.exe, driver version ",
        std::string("codec found at ") + TwSimDefaultKernelPath() + ": 2 inputs, 8 outputs, rate mask 0x7E0, DSD yes",
        "state loaded -> initialised",
        "init() -> true",
        "state initialised -> prepared",
        "createBuffers(4 channels: 2 in, 2 out; 441 samples) -> ASE_OK",
        "state prepared -> running",
        "start() -> ASE_OK",
        "state running -> prepared",
        "stream run ended: ",
        "stop() -> ASE_OK",
        "buffers of 441 samples disposed: stream runs 1, ",
        "disposeBuffers() -> ASE_OK",
        "driver object destroyed; calls counted, not logged: getSamplePosition 3, outputReady 0",
    });
}

TEST_F(LogContent, AStreamRunsFiguresCountItsLateBuffers) {
    Watchdog watchdog;
    long switches = 0;
    TheHost().on_switch = [&](long) {
        if (++switches == 10) Sleep(15);
    };
    {
        DriverPtr driver = PreparedDriver({0}, {0}, kSize);
        ASSERT_TRUE(driver);
        Stream(driver.get(), 20);
    }
    TwSimCounters counters;
    TwSimGetCounters(&counters);
    const std::vector<std::string> lines = OwnLines();
    EXPECT_TRUE(HasLineWith(lines, "late buffer: switch 10 of the run ended ")) << Joined(lines);
    EXPECT_TRUE(HasLineWith(lines, "late buffers " + std::to_string(counters.missed_deadlines) + ", longest from a half's completion to the next wait "))
        << Joined(lines);
}

struct FailureCase {
    const char* name;
    std::function<void()> arrange;                          // the codec, before the driver is made
    std::function<void(IASIO*, LogContent*)> act;           // on a driver made (not yet initialised)
    std::vector<std::string> lines;                         // each a part of some line
};

class LogFailures : public LogContent, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(LogFailures, SayWhatWentWrong) {
    Watchdog watchdog;
    const FailureCase& failure = GetParam();
    failure.arrange();
    {
        DriverPtr driver = CreateDriver();
        ASSERT_TRUE(driver);
        failure.act(driver.get(), this);
    }
    const std::vector<std::string> lines = OwnLines();
    for (const std::string& part : failure.lines) EXPECT_TRUE(HasLineWith(lines, part)) << part << "\n" << Joined(lines);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, LogFailures,
    ::testing::Values(
        FailureCase{"NoCodec", [] { TwSimClearDevices(); }, [](IASIO* driver, LogContent*) { driver->init(nullptr); },
                    {"init() -> false: ASIO init() failure: can't determine device path",
                     "ASIO init() failure: can't determine device path: system error 1168 (0x490): "}},
        FailureCase{"ARateRefused",
                    [] {
                        const TwSimCodec codec = {2, 8, 0x7E0, 1};
                        TwSimSetCodec(&codec);
                    },
                    [](IASIO* driver, LogContent*) {
                        driver->init(nullptr);
                        driver->setSampleRate(22050);
                    },
                    {"setSampleRate(22050.00) -> ASE_NoClock: ASIO setSampleRate() failure: rate not supported"}},
        FailureCase{"AKernelRequestRefused",
                    [] { TwSimInjectFailure("IOCTL_ASIO_START", 1, ERROR_GEN_FAILURE); },
                    [](IASIO* driver, LogContent* test) {
                        driver->init(nullptr);
                        test->MakeBuffers(driver);
                        driver->start();
                    },
                    {"kernel request IOCTL_ASIO_START (0x2F2908) failed: system error 31 (0x1F): ",
                     "start() -> ASE_HWMalfunction: ASIO start() failure: kernel driver refused to start"}},
        FailureCase{"ACallRefusedFromInsideTheSwitch", [] {},
                    [](IASIO* driver, LogContent* test) {
                        TheHost().on_switch = [driver](long) { driver->disposeBuffers(); };
                        driver->init(nullptr);
                        test->MakeBuffers(driver);
                        driver->start();
                        TheHost().WaitForSwitches(5, 10000);
                        driver->stop();
                        TheHost().on_switch = nullptr;
                    },
                    {"disposeBuffers() -> ASE_InvalidMode: ASIO disposeBuffers() failure: called from the buffer switch",
                     "from inside the buffer switch "}}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(LogContent, PowerEventsAndWhatTheDriverDid) {
    Watchdog watchdog;
    {
        DriverPtr driver = PreparedDriver({0}, {0}, kSize);
        ASSERT_TRUE(driver);
        HWND window = WaitForWindow(driver.get());
        ASSERT_TRUE(window);
        ASSERT_EQ(driver->start(), ASE_OK);
        SendMessageA(window, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
        SendMessageA(window, WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0);
        const size_t before = TheHost().Switches().size();
        ASSERT_TRUE(TheHost().WaitForSwitches(before + 5, 10000));
        ASSERT_EQ(driver->stop(), ASE_OK);
    }
    ExpectInOrder(OwnLines(), {"power event PBT_APMSUSPEND", "power suspension: stream stopped until the resume",
                               "power event PBT_APMRESUMESUSPEND", "power resume: stream restarted at half 0",
                               "stream run ended: ", "stop() -> ASE_OK"});
    EXPECT_TRUE(HasLineWith(OwnLines(), "power restarts 1")) << Joined(OwnLines());
}

TEST_F(LogContent, OffByDefault) {
    ClearSettings();
    { DriverPtr driver = CreateInitializedDriver(); }
    EXPECT_TRUE(OwnLinesNow().empty()) << Joined(OwnLinesNow());
}

// A folder that cannot be made stops the log, which says so in the debugger's output, and every
// call answers as without a log.
TEST_F(LogContent, AFolderThatIsAFileChangesNoCall) {
    Watchdog watchdog;
    const TraceCapture traces;
    const std::string folder = Folder();
    DeleteFileA((folder + "\\" + kOlderLogFileName).c_str());
    ASSERT_TRUE(RemoveDirectoryA(folder.c_str()) || GetFileAttributesA(folder.c_str()) == INVALID_FILE_ATTRIBUTES);
    HANDLE file = CreateFileA(folder.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    {
        DriverPtr driver = PreparedDriver({0}, {0}, kSize);
        ASSERT_TRUE(driver);
        Stream(driver.get(), 5);
        EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
        // The live status says so while the object lives.
        EXPECT_TRUE(WaitUntil([] {
            for (const StatusEntry& entry : ReadStatus())
                if (entry.pid == GetCurrentProcessId()) return (entry.notes & kStatusNoteLogStopped) != 0;
            return false;
        }, 20000)) << "the live status does not say the log stopped";
    }
    const auto stopped = [&] {
        int count = 0;
        for (const std::string& line : traces.Lines())
            count += line.find("troubleshooting log stopped: the log file cannot be opened: ") != std::string::npos;
        return count;
    };
    EXPECT_TRUE(WaitUntil([&] { return stopped() > 0; }, 20000));
    EXPECT_EQ(stopped(), 1);
    EXPECT_TRUE(DeleteFileA(folder.c_str()));
}

// A host that calls refused functions from inside every kAsioOverload message, which comes on
// the callback thread after a late switch: those calls count as calls from inside the switch,
// the first few of the run logged and the rest counted.
TEST_F(LogContent, CallsFromInsideTheOverloadMessageAreCounted) {
    Watchdog watchdog;
    TheHost().Answer(kAsioOverload, 1);
    callbacks = TheHost().Callbacks(true);
    std::atomic<long> switches{0};
    TheHost().on_switch = [&](long) {
        const long number = switches++;
        if (number >= 5 && number < 30) Sleep(15);  // each one and a half periods: late
    };
    std::atomic<long> refused{0};
    IASIO* target = nullptr;
    TheHost().on_message = [&](long selector) {
        if (selector != kAsioOverload) return;
        for (int i = 0; i < 3; ++i) refused += target->start() == ASE_InvalidMode;
    };
    {
        DriverPtr driver = PreparedDriver({0}, {0}, kSize);
        ASSERT_TRUE(driver);
        target = driver.get();
        Stream(driver.get(), 40);
        TheHost().on_message = nullptr;
        ASSERT_EQ(driver->disposeBuffers(), ASE_OK);
    }
    ASSERT_GE(refused.load(), 30) << "too few overload messages to tell";
    const std::vector<std::string> lines = OwnLines();
    int logged = 0;
    for (const std::string& line : lines) logged += line.rfind("start() -> ASE_InvalidMode", 0) == 0;
    EXPECT_EQ(logged, 10) << Joined(lines);
    EXPECT_TRUE(HasLineWith(lines, "other calls from inside the buffer switch " + std::to_string(refused.load())))
        << Joined(lines);
}

// Another program holds the live status's name: the log says once that the status is not
// available, and the driver works all the same.
TEST_F(LogContent, TheLiveStatusNotAvailableIsSaidOnce) {
    Watchdog watchdog;
    const SquattedSection squat(Squat::kMutex);
    ASSERT_TRUE(squat.made());
    {
        DriverPtr driver = PreparedDriver({0}, {0}, kSize);
        ASSERT_TRUE(driver);
        Stream(driver.get(), 5);
    }
    const std::vector<std::string> lines = OwnLines();
    int said = 0;
    for (const std::string& line : lines)
        said += line == "the live status is not available: another program holds Local\\AsioTwHd.Status.1";
    EXPECT_EQ(said, 1) << Joined(lines);
}

// Another process holds the log's mutex, as a hung host would: the driver object's last Release
// returns while it holds, before the object's lines are written; they go out once it lets go.
TEST_F(LogContent, ReleaseDoesNotWaitForAProcessHoldingTheLog) {
    Watchdog watchdog;
    LogHolder holder("mutex", LogPath());
    ASSERT_TRUE(holder.Holding()) << holder.Errors();
    DriverPtr driver = CreateInitializedDriver();
    ASSERT_TRUE(driver);
    const DWORD releasing = GetTickCount();
    driver.reset();
    printf("the last Release returned after %lu ms while another process held the log's mutex\n",
           GetTickCount() - releasing);
    EXPECT_TRUE(holder.StillHolding());
    EXPECT_TRUE(OwnLinesNow().empty()) << Joined(OwnLinesNow());
    holder.Let();
    ExpectInOrder(OwnLines(),
                  {"driver object made in log_content_test.exe", "init() -> true", "driver object destroyed"});
}

// A local application data folder whose name is outside the system's code page (a Cyrillic
// user name on a Western system): the log is written there.
TEST_F(LogContent, AFolderOutsideTheCodePage) {
    Watchdog watchdog;
    const std::wstring local = CyrillicTempPath();
    ASSERT_FALSE(FitsCodePage(local)) << "code page " << GetACP();
    const std::wstring folder = local + L"\\AsioTwHd", file = folder + L"\\asiotwhd.log";
    ASSERT_TRUE(CreateDirectoryW(local.c_str(), nullptr));
    {
        LocalAppDataAt redirected(local);
        wchar_t found[MAX_PATH];
        ASSERT_TRUE(LogFolderPath(found, MAX_PATH));
        ASSERT_EQ(std::wstring(found), folder);
        { DriverPtr driver = CreateInitializedDriver(); }
        EXPECT_TRUE(WaitUntil([&] { return Destroyed(OwnLinesOf(ReadWholeFile(file))); }, 20000));
        ExpectInOrder(OwnLinesOf(ReadWholeFile(file)),
                      {"driver object made in log_content_test.exe", "init() -> true"});
    }
    DeleteFileW(file.c_str());
    RemoveDirectoryW(folder.c_str());
    EXPECT_TRUE(RemoveDirectoryW(local.c_str()));
}

// A local application data path of any length up to MAX_PATH: the log's folder when it fits
// the capacity given, false otherwise, and nothing written past the capacity.
TEST_F(LogContent, AProfilePathAtTheLimit) {
    wchar_t temp[MAX_PATH];
    ASSERT_TRUE(GetTempPathW(MAX_PATH, temp));
    const std::wstring base = std::wstring(temp) + L"limit-" + std::to_wstring(GetCurrentProcessId());
    const size_t folder_length = wcslen(L"\\AsioTwHd");
    const struct Case {
        size_t length;    // of the local application data path
        DWORD capacity;   // given to LogFolderPath
        bool found;
    } cases[] = {
        {MAX_PATH - 1 - folder_length, MAX_PATH, true},
        {MAX_PATH - folder_length, MAX_PATH, false},
        {MAX_PATH - 1, MAX_PATH, false},
        {100, 100 + folder_length + 1, true},
        {100, 100 + folder_length, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // Nested folders down to the length wanted, each made, since the shell gives only one
        // that exists.
        std::vector<std::wstring> made = {base};
        ASSERT_TRUE(CreateDirectoryW(base.c_str(), nullptr));
        while (made.back().size() < c.length) {
            const size_t room = c.length - made.back().size();
            made.push_back(made.back() + L"\\" + std::wstring(room <= 51 ? room - 1 : 40, L'x'));
            ASSERT_TRUE(CreateDirectoryW(made.back().c_str(), nullptr)) << made.back().size();
        }
        ASSERT_EQ(made.back().size(), c.length);
        {
            LocalAppDataAt redirected(made.back());
            std::vector<wchar_t> path(MAX_PATH + 16, L'#');
            EXPECT_EQ(LogFolderPath(path.data(), c.capacity), c.found);
            if (c.found) {
                EXPECT_EQ(std::wstring(path.data()), made.back() + L"\\AsioTwHd");
            }
            for (size_t i = c.capacity; i < path.size(); ++i) ASSERT_EQ(path[i], L'#') << "written at " << i;
        }
        for (auto folder = made.rbegin(); folder != made.rend(); ++folder) RemoveDirectoryW(folder->c_str());
    }
}

}  // namespace
