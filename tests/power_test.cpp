// The power event window: power broadcasts sent to the driver's hidden window stop and restart
// the kernel stream, and hold every locking host call until the resume.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "common/kernel_protocol.h"
#include "sim/twhdsim.h"
#include "tests/support/driver_module.h"
#include "tests/support/host_recorder.h"
#include "tests/support/power_windows.h"
#include "tests/support/stream_setup.h"
#include "tests/support/trace_capture.h"
#include "tests/support/wait_until.h"
#include "tests/support/watchdog.h"

namespace {

constexpr long kBufferSize = 441;  // 10 ms at 44100 Hz
constexpr DWORD kWaitMs = 5000;
// Long enough for a call that does not wait to have returned, or a stream to have switched.
constexpr DWORD kQuietMs = 300;

// Sends `event` to `window` from another thread after a pause; `sent` turns true just before.
// A call that waits for the resume therefore returns only after `sent`.
class LaterBroadcast {
public:
    LaterBroadcast(HWND window, WPARAM event) : _thread([this, window, event] {
        Sleep(kQuietMs);
        sent = true;
        SendMessageA(window, WM_POWERBROADCAST, event, 0);
    }) {}
    ~LaterBroadcast() { _thread.join(); }
    std::atomic<bool> sent{false};

private:
    std::thread _thread;
};

class PowerWindow : public StreamTest<> {
protected:
    PowerWindow() : StreamTest(TWSIM_PACING_REALTIME, StreamHost::kTimeInfo) {}
    void SetUp() override {
        StreamTest::SetUp();
        driver = CreateInitializedDriver();
        ASSERT_TRUE(driver);
    }
    // The driver goes before the codec is reset.
    void TearDown() override {
        driver.reset();
        StreamTest::TearDown();
    }

    // One input and one output, time info on; waits for the window.
    void CreateBuffers() {
        ASSERT_EQ(CreateBuffersOf(driver.get()), ASE_OK);
        window = WaitForWindow(driver.get());
        ASSERT_NE(window, nullptr);
    }
    ASIOError CreateBuffersOf(IASIO* target) { return StreamTest::CreateBuffers(target, {0}, {0}, kBufferSize); }
    void StartRunning() {
        CreateBuffers();
        ASSERT_EQ(driver->start(), ASE_OK);
        ASSERT_TRUE(TheHost().WaitForSwitches(5, kWaitMs));
    }
    // From Prepared, a new stream reaches a fresh host and stops again.
    void RunNewStream() {
        ResetHost();
        ASSERT_EQ(driver->start(), ASE_OK);
        ExpectSwitchesFlowing();
        ExpectContinuousSwitches();
        EXPECT_EQ(driver->stop(), ASE_OK);
    }

    // Kernel requests since the last MarkRequests.
    void MarkRequests() {
        stops_before = TwSimCountRequests(IOCTL_ASIO_STOP);
        starts_before = TwSimCountRequests(IOCTL_ASIO_START);
    }
    int Stops() const { return TwSimCountRequests(IOCTL_ASIO_STOP) - stops_before; }
    int Starts() const { return TwSimCountRequests(IOCTL_ASIO_START) - starts_before; }

    LRESULT Broadcast(WPARAM event) { return SendMessageA(window, WM_POWERBROADCAST, event, 0); }

    // The driver stays Running: start, which tests the state before it takes the state lock, says so
    // at once.
    void ExpectRunning() {
        EXPECT_EQ(driver->start(), ASE_NotPresent);
        EXPECT_EQ(ErrorMessage(driver.get()), "ASIO start() failure: start attempted while already running");
    }
    // No buffer switch reaches the host while the stream is held.
    void ExpectSwitchesHeld() {
        Sleep(kQuietMs);  // a switch already past its state test may still finish
        const size_t held = TheHost().Switches().size();
        Sleep(kQuietMs);
        EXPECT_EQ(TheHost().Switches().size(), held);
    }
    void ExpectSwitchesFlowing() {
        const size_t before = TheHost().Switches().size();
        EXPECT_TRUE(TheHost().WaitForSwitches(before + 3, kWaitMs));
    }
    // Every switch since start continues the one before: the two priming calls on this thread,
    // then one half after the other from the callback thread. The sample position never stops
    // counting; the index alternates, except that a resume restarts the kernel stream, and so
    // the index, at half 0 (AudioStaysAlignedAcrossResumes pins which half).
    void ExpectContinuousSwitches() {
        const std::vector<SwitchRecord> switches = TheHost().Switches();
        ASSERT_GE(switches.size(), 3u);
        for (size_t k = 0; k < switches.size(); ++k) {
            SCOPED_TRACE("switch " + std::to_string(k));
            if (k < 3) {
                EXPECT_EQ(switches[k].index, static_cast<long>(k % 2));
            } else if (switches[k].index == 1) {
                EXPECT_EQ(switches[k - 1].index, 0);
            }
            const ASIOSamples& position = switches[k].time.timeInfo.samplePosition;
            EXPECT_EQ(Whole64(position), k * kBufferSize);
            const DWORD expected_thread = k < 2 ? GetCurrentThreadId() : switches[2].thread;
            EXPECT_EQ(switches[k].thread, expected_thread);
        }
    }

    Watchdog watchdog;
    DriverPtr driver;
    HWND window = nullptr;
    int stops_before = 0;
    int starts_before = 0;
};

TEST_F(PowerWindow, WindowLivesWithTheBuffersOnItsOwnThread) {
    EXPECT_TRUE(OwnPowerWindows().empty());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        CreateBuffers();
        DWORD process = 0;
        const DWORD owner = GetWindowThreadProcessId(window, &process);
        EXPECT_EQ(process, GetCurrentProcessId());
        EXPECT_NE(owner, GetCurrentThreadId());
        EXPECT_FALSE(IsWindowVisible(window));
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)) & WS_OVERLAPPEDWINDOW,
                  static_cast<DWORD>(WS_OVERLAPPEDWINDOW));
        EXPECT_EQ(GetParent(window), nullptr);
        ASSERT_EQ(driver->disposeBuffers(), ASE_OK);
        EXPECT_FALSE(IsWindow(window)) << "the window goes with its thread";
    }
}

TEST_F(PowerWindow, SuspendWhilePreparedHoldsStartUntilResume) {
    for (WPARAM resume_event : {PBT_APMRESUMESUSPEND, PBT_APMRESUMEAUTOMATIC, PBT_APMRESUMECRITICAL}) {
        SCOPED_TRACE(resume_event);
        ResetHost();
        MarkRequests();
        CreateBuffers();
        Broadcast(PBT_APMSUSPEND);
        EXPECT_EQ(Stops(), 0) << "nothing runs, nothing to stop";
        {
            LaterBroadcast resume(window, resume_event);
            EXPECT_EQ(driver->start(), ASE_OK);
            EXPECT_TRUE(resume.sent) << "start returned before the resume";
        }
        EXPECT_EQ(Starts(), 1);
        ExpectSwitchesFlowing();
        EXPECT_EQ(driver->stop(), ASE_OK);
        EXPECT_EQ(Stops(), 1);
        EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
    }
}

TEST_F(PowerWindow, SuspendWhileRunningStopsAndResumeRestartsWhereItStood) {
    StartRunning();
    const DWORD suspended_at = GetTickCount();
    Broadcast(PBT_APMSUSPEND);
    EXPECT_EQ(Stops(), 1);
    EXPECT_EQ(Starts(), 1);
    ExpectRunning();
    ExpectSwitchesHeld();
    // Lock-free queries answer during the suspension.
    ASIOSamples position;
    ASIOTimeStamp stamp;
    EXPECT_EQ(driver->getSamplePosition(&position, &stamp), ASE_OK);
    EXPECT_EQ(Whole64(position), TheHost().Switches().size() * kBufferSize);

    const size_t before_resume = TheHost().Switches().size();
    const DWORD suspended_ms = GetTickCount() - suspended_at;
    Broadcast(PBT_APMRESUMESUSPEND);
    EXPECT_EQ(Stops(), 1);
    EXPECT_EQ(Starts(), 2);
    ExpectRunning();
    ASSERT_TRUE(TheHost().WaitForSwitches(before_resume + 5, kWaitMs));
    ExpectContinuousSwitches();
    // The time stamps go on across the restart: never backwards, and no step longer than the
    // suspension and a few periods explain. The kernel driver dates each run from its own start,
    // so a resume that kept the old reference would step back.
    const std::vector<SwitchRecord> switches = TheHost().Switches();
    const uint64_t longest_step = (uint64_t{suspended_ms} + kQuietMs) * 1000000;
    for (size_t k = 1; k < switches.size(); ++k) {
        const uint64_t earlier = Whole64(switches[k - 1].time.timeInfo.systemTime);
        const uint64_t later = Whole64(switches[k].time.timeInfo.systemTime);
        EXPECT_GE(later, earlier) << "switch " << k;
        EXPECT_LT(later - earlier, longest_step) << "switch " << k;
    }

    EXPECT_EQ(driver->stop(), ASE_OK);
    EXPECT_EQ(Stops(), 2);
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
}

// Power event sequences on a running driver. `stops` and `restarts` count the kernel requests
// the events cause; a driver left `held` is woken by both resumes afterwards.
TEST_F(PowerWindow, EventSequencesWhileRunning) {
    struct Case {
        const char* what;
        std::vector<WPARAM> events;
        int stops;
        int restarts;
        bool held;
    } cases[] = {
        {"suspend, resume", {PBT_APMSUSPEND, PBT_APMRESUMESUSPEND}, 1, 1, false},
        {"repeated suspends", {PBT_APMSUSPEND, PBT_APMSUSPEND, PBT_APMSUSPEND, PBT_APMRESUMESUSPEND}, 1, 1, false},
        {"suspend, standby, resume suspend", {PBT_APMSUSPEND, PBT_APMSTANDBY, PBT_APMRESUMESUSPEND}, 1, 0, true},
        {"suspend, standby, both resumes",
         {PBT_APMSUSPEND, PBT_APMSTANDBY, PBT_APMRESUMESUSPEND, PBT_APMRESUMESTANDBY}, 1, 1, false},
        {"suspend, standby, both resumes reversed",
         {PBT_APMSUSPEND, PBT_APMSTANDBY, PBT_APMRESUMESTANDBY, PBT_APMRESUMESUSPEND}, 1, 1, false},
        {"standby, resume suspend", {PBT_APMSTANDBY, PBT_APMRESUMESUSPEND}, 1, 0, true},
        {"lone resumes", {PBT_APMRESUMESUSPEND, PBT_APMRESUMESTANDBY}, 0, 0, false},
        // A wake by a timer or the network: Windows sends the automatic resume alone.
        {"suspend, automatic resume", {PBT_APMSUSPEND, PBT_APMRESUMEAUTOMATIC}, 1, 1, false},
        {"automatic resume, then the user's", {PBT_APMSUSPEND, PBT_APMRESUMEAUTOMATIC, PBT_APMRESUMESUSPEND}, 1, 1,
         false},
        {"standby, automatic resume, the user's",
         {PBT_APMSTANDBY, PBT_APMRESUMEAUTOMATIC, PBT_APMRESUMESTANDBY}, 1, 1, false},
        {"suspend, standby, automatic resume", {PBT_APMSUSPEND, PBT_APMSTANDBY, PBT_APMRESUMEAUTOMATIC}, 1, 1, false},
        {"two automatic resumes", {PBT_APMSUSPEND, PBT_APMRESUMEAUTOMATIC, PBT_APMRESUMEAUTOMATIC}, 1, 1, false},
        {"automatic and critical resumes", {PBT_APMSUSPEND, PBT_APMRESUMEAUTOMATIC, PBT_APMRESUMECRITICAL}, 1, 1,
         false},
        // A wake from a suspension that was not announced.
        {"suspend, critical resume", {PBT_APMSUSPEND, PBT_APMRESUMECRITICAL}, 1, 1, false},
        {"resumes while awake", {PBT_APMRESUMECRITICAL, PBT_APMRESUMEAUTOMATIC, PBT_APMRESUMECRITICAL}, 0, 0, false},
        {"queries and status changes",
         {PBT_APMQUERYSUSPEND, PBT_APMQUERYSTANDBY, PBT_APMPOWERSTATUSCHANGE, PBT_POWERSETTINGCHANGE}, 0, 0, false},
        {"two suspensions", {PBT_APMSUSPEND, PBT_APMRESUMESUSPEND, PBT_APMSTANDBY, PBT_APMRESUMESTANDBY}, 2, 2,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetHost();
        MarkRequests();
        StartRunning();
        // Every broadcast, a suspend query included, is answered as the default procedure answers it.
        for (WPARAM event : c.events)
            EXPECT_EQ(Broadcast(event), DefWindowProcA(window, WM_POWERBROADCAST, event, 0)) << "event " << event;
        EXPECT_EQ(Stops(), c.stops);
        EXPECT_EQ(Starts(), 1 + c.restarts);
        ExpectRunning();
        if (c.held) {
            ExpectSwitchesHeld();
            Broadcast(PBT_APMRESUMESUSPEND);
            Broadcast(PBT_APMRESUMESTANDBY);
            EXPECT_EQ(Starts(), 2 + c.restarts);
        }
        ExpectSwitchesFlowing();
        ExpectContinuousSwitches();
        EXPECT_EQ(driver->stop(), ASE_OK);
        EXPECT_EQ(Stops(), c.stops + 1) << "the running stream is stopped once more";
        ASSERT_EQ(driver->disposeBuffers(), ASE_OK);
    }
}

TEST_F(PowerWindow, StopDuringSuspensionWaitsForTheResume) {
    struct Case {
        const char* what;
        bool restart_fails;
        int stops;  // the suspend's, and stop's own after a successful restart
    } cases[] = {
        {"restart succeeds", false, 2},
        {"restart fails", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetHost();
        MarkRequests();
        StartRunning();
        Broadcast(PBT_APMSUSPEND);
        if (c.restart_fails) TwSimInjectFailure("IOCTL_ASIO_START", 1, ERROR_GEN_FAILURE);
        {
            LaterBroadcast resume(window, PBT_APMRESUMESUSPEND);
            EXPECT_EQ(driver->stop(), ASE_OK);
            EXPECT_TRUE(resume.sent) << "stop returned before the resume";
        }
        EXPECT_EQ(Starts(), 2);
        EXPECT_EQ(Stops(), c.stops);
        TwSimCounters counters;
        TwSimGetCounters(&counters);
        EXPECT_FALSE(counters.running);

        // A new stream from Prepared reaches the host again.
        ASSERT_NO_FATAL_FAILURE(RunNewStream());
        EXPECT_EQ(Stops(), c.stops + 1);
        ASSERT_EQ(driver->disposeBuffers(), ASE_OK);
    }
}

TEST_F(PowerWindow, FailedRestartLeavesTheDriverPreparedAndUnlocked) {
    StartRunning();
    const size_t messages = TheHost().Messages().size();
    Broadcast(PBT_APMSUSPEND);
    TwSimInjectFailure("IOCTL_ASIO_START", 1, ERROR_GEN_FAILURE);
    Broadcast(PBT_APMRESUMESUSPEND);
    EXPECT_EQ(Starts(), 2);
    EXPECT_EQ(TheHost().Messages().size(), messages) << "the host is not told";

    EXPECT_EQ(driver->stop(), ASE_NotPresent);
    EXPECT_EQ(ErrorMessage(driver.get()), "ASIO stop() failure: stop attempted while not running");
    EXPECT_EQ(Stops(), 1);

    ASSERT_NO_FATAL_FAILURE(RunNewStream());
    EXPECT_EQ(Stops(), 2);
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
}

// The kernel driver restarts a resumed stream at half 0, so the next switch exchanges half 0:
// whatever the number of halves before the suspension, every input the host reads is what it
// played two switches earlier. Outputs are looped to inputs; each switch plays its own number.
TEST_F(PowerWindow, AudioStaysAlignedAcrossResumes) {
    TwSimSetPacing(TWSIM_PACING_MANUAL);
    struct Heard {
        size_t switch_number;
        long played_by;  // the switch whose output came back in this input, -1 for silence
    };
    std::vector<Heard> heard;
    size_t switches = 0;
    TheHost().on_switch = [&](long index) {
        const int32_t* input = static_cast<const int32_t*>(requests[0].buffers[index]);
        int32_t* output = static_cast<int32_t*>(requests[1].buffers[index]);
        heard.push_back({switches, static_cast<long>(input[0] >> 8) - 1});
        for (long i = 0; i < kBufferSize; ++i) output[i] = static_cast<int32_t>((switches + 1) << 8);
        ++switches;
    };
    CreateBuffers();
    ASSERT_EQ(driver->start(), ASE_OK);
    // The priming calls hear silence, and the two switches after a resume may hear what an
    // older switch played.
    std::vector<size_t> unsettled = {0, 1};
    // Suspensions after odd and even numbers of halves: the kernel plays one more half than
    // released, the one that the suspension's stop completes, and the driver drops it.
    // The user's resume, and the automatic one of a wake with nobody at the console.
    const struct {
        int released;
        WPARAM resume;
    } suspensions[] = {{3, PBT_APMRESUMESUSPEND}, {4, PBT_APMRESUMEAUTOMATIC}, {5, PBT_APMRESUMEAUTOMATIC},
                       {6, PBT_APMRESUMESUSPEND}};
    for (const auto& suspension : suspensions) {
        const int released = suspension.released;
        SCOPED_TRACE("released " + std::to_string(released) + ", resume " + std::to_string(suspension.resume));
        const size_t target = TheHost().Switches().size() + released;
        TwSimReleaseHalves(released);
        ASSERT_TRUE(WaitUntil([&] { return TheHost().Switches().size() == target; }, kWaitMs));
        Broadcast(PBT_APMSUSPEND);
        Broadcast(suspension.resume);
        // The user's resume that follows an automatic one finds nothing to resume.
        Broadcast(PBT_APMRESUMESUSPEND);
        const size_t boundary = TheHost().Switches().size();
        unsettled.push_back(boundary);
        unsettled.push_back(boundary + 1);
    }
    TwSimReleaseHalves(6);
    ASSERT_TRUE(TheHost().WaitForSwitches(unsettled.back() + 5, kWaitMs));
    EXPECT_EQ(driver->stop(), ASE_OK);

    size_t checked = 0;
    for (const Heard& h : heard) {
        if (std::find(unsettled.begin(), unsettled.end(), h.switch_number) != unsettled.end()) continue;
        EXPECT_EQ(h.played_by, static_cast<long>(h.switch_number) - 2) << "switch " << h.switch_number;
        ++checked;
    }
    EXPECT_GE(checked, 12u);
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
}

// A kernel driver that refuses to stop at the suspend plays on through it: silence, never the
// last halves again. The resume stops it after all and restarts it at half 0, and the switches
// go on where they stood.
TEST_F(PowerWindow, RefusedStopAtASuspensionPlaysSilence) {
    TheHost().on_switch = [this](long index) {
        for (long i = 0; i < kBufferSize; ++i) static_cast<int32_t*>(requests[1].buffers[index])[i] = 0x123400;
    };
    StartRunning();
    ASSERT_GT(OutputUnitsHolding(0x123400, kBufferSize), 0u);
    const size_t units = OutputUnits(kBufferSize);
    TwSimInjectFailure("IOCTL_ASIO_STOP", 1, ERROR_GEN_FAILURE);
    Broadcast(PBT_APMSUSPEND);
    TwSimCounters counters;
    TwSimGetCounters(&counters);
    EXPECT_TRUE(counters.running) << "the kernel driver refused to stop";
    EXPECT_TRUE(WaitUntil([&] { return OutputUnitsHolding(0, kBufferSize) == units; }, kWaitMs))
        << "the stream that plays on plays silence";
    ExpectSwitchesHeld();
    EXPECT_EQ(OutputUnitsHolding(0, kBufferSize), units) << "a switch wrote the outputs again";

    const size_t before_resume = TheHost().Switches().size();
    Broadcast(PBT_APMRESUMESUSPEND);
    EXPECT_EQ(Stops(), 2) << "the resume stops the stream first";
    EXPECT_EQ(Starts(), 2);
    ASSERT_TRUE(TheHost().WaitForSwitches(before_resume + 5, kWaitMs));
    ExpectContinuousSwitches();
    EXPECT_EQ(driver->stop(), ASE_OK);
    TheHost().on_switch = nullptr;
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
}

// A restart that fails leaves the gate closed, as a stop does: the next start opens it once,
// and the stop after it still waits for the host's callback in progress.
TEST_F(PowerWindow, FailedRestartClosesTheGate) {
    StartRunning();
    Broadcast(PBT_APMSUSPEND);
    TwSimInjectFailure("IOCTL_ASIO_START", 1, ERROR_GEN_FAILURE);
    Broadcast(PBT_APMRESUMESUSPEND);
    const size_t after_failure = TheHost().Switches().size();
    Sleep(kQuietMs);
    EXPECT_EQ(TheHost().Switches().size(), after_failure) << "no switch while Prepared";

    // The first switch of the callback thread sleeps in the host.
    const DWORD test_thread = GetCurrentThreadId();
    std::atomic<bool> in_callback{false};
    std::atomic<bool> slept{false};
    TheHost().on_switch = [&](long) {
        if (GetCurrentThreadId() == test_thread || slept.exchange(true)) return;
        in_callback = true;
        Sleep(kQuietMs);
        in_callback = false;
    };
    ASSERT_EQ(driver->start(), ASE_OK);
    ASSERT_TRUE(WaitUntil([&] { return in_callback.load(); }, kWaitMs));
    EXPECT_EQ(driver->stop(), ASE_OK);
    EXPECT_FALSE(in_callback) << "stop returned while the host was inside its callback";
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
}

TEST_F(PowerWindow, DisposeRightAfterCreateEndsTheThread) {
    const Leftovers before = Leftovers::Now();
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(CreateBuffersOf(driver.get()), ASE_OK);
        ASSERT_EQ(driver->disposeBuffers(), ASE_OK);
        EXPECT_TRUE(OwnPowerWindows().empty());
        EXPECT_EQ(Leftovers::Now(), before) << "both threads have ended when disposeBuffers returns";
    }
    // Releasing a Prepared driver ends its threads the same way.
    const int threads = ThreadCount();
    ASSERT_EQ(CreateBuffersOf(driver.get()), ASE_OK);
    driver.reset();
    EXPECT_TRUE(OwnPowerWindows().empty());
    EXPECT_EQ(ThreadCount(), threads);
}

// A second driver object of the process finds the class taken: its buffers get no window, and
// the thread says why (bit 0x10 of TraceFlags is set by default).
TEST_F(PowerWindow, WindowThatCannotBeCreated) {
    DriverPtr second = CreateInitializedDriver();
    ASSERT_TRUE(second);
    EXPECT_EQ(ErrorMessage(second.get()), "ASIO init() failure: unable to initialize power event window class");

    TraceCapture trace;
    auto failures = [&trace] {
        std::vector<std::string> lines;
        for (const std::string& line : trace.Lines())
            if (line.find("_wndproc_thread") != std::string::npos) lines.push_back(line);
        return lines;
    };
    ASSERT_EQ(CreateBuffersOf(second.get()), ASE_OK);
    WaitUntil([&] { return !failures().empty(); }, kWaitMs);
    EXPECT_TRUE(OwnPowerWindows().empty());
    // The windowless thread still takes its quit request.
    ASSERT_EQ(second->disposeBuffers(), ASE_OK);

    const std::vector<std::string> lines = failures();
    ASSERT_EQ(lines.size(), 1u);
    const char* prefix = "ASIOTWHDA:!AsioTwHda::_wndproc_thread: CreateWindow() failed; ";
    ASSERT_EQ(lines[0].compare(0, strlen(prefix), prefix), 0) << lines[0];
    unsigned code = 0;
    ASSERT_EQ(sscanf(lines[0].c_str() + strlen(prefix), "%u", &code), 1);
    EXPECT_NE(code, 0u);
    char expected[256];
    snprintf(expected, sizeof expected, "%s%u (0x%X); no power events reach the driver\n", prefix, code, code);
    EXPECT_EQ(lines[0], expected);

    // The first driver's window is unaffected.
    CreateBuffers();
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
}

// disposeBuffers during a suspension ends the thread that held it: the next buffers start awake,
// so the next suspend stops the stream and the next resume restarts it.
TEST_F(PowerWindow, NextWindowStartsAwake) {
    CreateBuffers();
    Broadcast(PBT_APMSUSPEND);
    Broadcast(PBT_APMSTANDBY);
    ASSERT_EQ(driver->disposeBuffers(), ASE_OK);

    CreateBuffers();
    ASSERT_EQ(driver->start(), ASE_OK) << "no hold left from the old window";
    ASSERT_TRUE(TheHost().WaitForSwitches(5, kWaitMs));
    Broadcast(PBT_APMRESUMESUSPEND);
    EXPECT_EQ(Starts(), 1) << "a resume while awake restarts nothing";
    Broadcast(PBT_APMSUSPEND);
    EXPECT_EQ(Stops(), 1);
    ExpectSwitchesHeld();
    Broadcast(PBT_APMRESUMESUSPEND);
    EXPECT_EQ(Starts(), 2);
    ExpectSwitchesFlowing();
    EXPECT_EQ(driver->stop(), ASE_OK);
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
}

// Broadcasts in random order from another thread while the host streams, stops and re-creates
// its buffers: every call returns, and the kernel sees starts and stops strictly alternate.
TEST_F(PowerWindow, RandomBroadcastsDuringHostCalls) {
    RandomBroadcasts broadcasts;
    for (int round = 0; round < 40; ++round) {
        ASSERT_EQ(CreateBuffersOf(driver.get()), ASE_OK);
        for (int cycle = 0; cycle < 3; ++cycle) {
            ASSERT_EQ(driver->start(), ASE_OK);
            Sleep(round % 5);
            ASSERT_EQ(driver->stop(), ASE_OK);
        }
        if (round % 2) {
            ASSERT_EQ(driver->start(), ASE_OK);  // disposed while running
        }
        ASSERT_EQ(driver->disposeBuffers(), ASE_OK);
    }
    broadcasts.Finish();

    // Each successful start is followed by one stop before the next start.
    bool running = false;
    for (int k = 0; k < TwSimRequestCount(); ++k) {
        TwSimRequest request;
        ASSERT_TRUE(TwSimGetRequest(k, &request));
        SCOPED_TRACE("request " + std::to_string(k));
        if (request.code == IOCTL_ASIO_START) {
            EXPECT_FALSE(running) << "start while running";
            running = request.succeeded;
        } else if (request.code == IOCTL_ASIO_STOP) {
            EXPECT_TRUE(running) << "stop while stopped";
            running = false;
        } else if (request.code == IOCTL_ASIO_DESTROY_STREAM) {
            EXPECT_FALSE(running) << "stream destroyed while running";
        }
    }
    EXPECT_FALSE(running);

    // Nothing is left held: a new stream runs.
    ResetHost();
    StartRunning();
    ExpectContinuousSwitches();
    EXPECT_EQ(driver->stop(), ASE_OK);
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
}

}  // namespace
