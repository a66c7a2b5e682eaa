// Streaming against the simulated codec: start's priming calls, the callback thread's switches
// and their time stamps, time info and time code, stop, the stream gate across host threads,
// a rate change while Prepared, and releasing the driver in every state.
#include <gtest/gtest.h>

#include <windows.h>
#include <mmsystem.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "common/kernel_protocol.h"
#include "sim/twhdsim.h"
#include "tests/support/driver_module.h"
#include "tests/support/host_recorder.h"
#include "tests/support/stream_setup.h"

namespace {

// Frames per buffer half. At 44100 Hz one half lasts 512 / 44100 s, about 11.6 ms, and the
// positions expected in these tests are multiples of it.
constexpr long kSize = 512;


// Under manual pacing a buffer wait completes only when a test calls TwSimReleaseHalves, so switch
// counts are exact. A successful start makes two switches itself and each released half adds one,
// so after releasing n halves a test waits for n + 2.
class Streaming : public StreamTest<> {
protected:
    Streaming() : StreamTest(TWSIM_PACING_MANUAL, StreamHost::kTimeInfo) {}
    void SetUp() override {
        StreamTest::SetUp();
        // Taken after the base SetUp, so that threads already there count as the baseline and are
        // not reported as left over.
        threads = ThreadCount();
    }

    // An initialized driver with buffers on input 0 and outputs 0 and 1.
    DriverPtr Prepared() { return PreparedDriver({0}, {0, 1}, kSize); }

    // The driver has released everything of its streams and its device.
    void ExpectAllReleased() {
        // A thread may still be winding down when the release returns, so the count is polled for
        // up to five seconds before the simulator's counters are read.
        EXPECT_TRUE(WaitForThreadCount(threads, 5000)) << "threads left: " << ThreadCount() - threads;
        TwSimCounters counters;
        TwSimGetCounters(&counters);
        EXPECT_EQ(counters.open_kernel_handles, 0);
        EXPECT_EQ(counters.streams, 0);
    }

    int threads = 0;
};

TEST_F(Streaming, StartPrimesBothHalvesThenTheThreadBeginsAtHalfZero) {
    DriverPtr driver = Prepared();
    ASSERT_TRUE(driver);
    // The two clock readings bracket the start call, so the stamps of both priming calls must lie
    // between them. They are widened to 64 bits to compare with nanosecond stamps divided by
    // 1000000.
    const uint64_t before = timeGetTime();
    ASSERT_EQ(driver->start(), ASE_OK);
    const uint64_t after = timeGetTime();

    std::vector<SwitchRecord> switches = TheHost().Switches();
    ASSERT_EQ(switches.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(switches[i].index, i);
        // The priming calls happen inside start, on the thread that called it. Other tests rely on
        // this to tell them from the callback thread's passes.
        EXPECT_EQ(switches[i].thread, GetCurrentThreadId());
        EXPECT_TRUE(switches[i].time_info);
        // A switch carries the position at which its half begins: 0 for the first and 512 for the
        // second.
        EXPECT_EQ(Whole64(switches[i].time.timeInfo.samplePosition), uint64_t(i * kSize));
        // timeGetTime milliseconds in nanoseconds.
        const uint64_t stamp = Whole64(switches[i].time.timeInfo.systemTime);
        EXPECT_EQ(stamp % 1000000, 0u);
        EXPECT_GE(stamp / 1000000, before);
        EXPECT_LE(stamp / 1000000, after);
        EXPECT_EQ(switches[i].time.timeInfo.flags, 7u);
        EXPECT_EQ(switches[i].time.timeInfo.sampleRate, 44100.0);
        EXPECT_EQ(switches[i].time.timeInfo.speed, 1.0);
    }
    ASIOSamples position;
    ASIOTimeStamp stamp;
    ASSERT_EQ(driver->getSamplePosition(&position, &stamp), ASE_OK);
    // getSamplePosition counts the halves already handed to the host, so after priming it gives
    // 1024, although the second switch was dated with 512. The stamp still comes from that second
    // switch.
    EXPECT_EQ(Whole64(position), uint64_t(2 * kSize));
    EXPECT_EQ(Whole64(stamp), Whole64(switches[1].time.timeInfo.systemTime));

    TwSimReleaseHalves(2);
    ASSERT_TRUE(TheHost().WaitForSwitches(4, 5000));
    switches = TheHost().Switches();
    // From the third switch on the host is called by the driver's own thread, and the index goes
    // back to 0 because both halves have been primed.
    EXPECT_NE(switches[2].thread, GetCurrentThreadId());
    EXPECT_EQ(switches[2].index, 0);
    EXPECT_EQ(switches[3].index, 1);
    EXPECT_EQ(Whole64(switches[2].time.timeInfo.samplePosition), uint64_t(2 * kSize));
    EXPECT_EQ(Whole64(switches[3].time.timeInfo.samplePosition), uint64_t(3 * kSize));
    // Dated by the kernel driver: the reference plus one half, then two.
    const double period_ns = 1e9 * kSize / 44100;
    // The last priming call's stamp is the origin for the stream's dates. One half is about
    // 11609977 ns, so the next two switches must lie that far and about 23219955 ns after it,
    // within 300 ns. The subtraction is unsigned, so a stamp before the reference wraps to a huge
    // value and fails too.
    const uint64_t reference = Whole64(switches[1].time.timeInfo.systemTime);
    EXPECT_NEAR(double(Whole64(switches[2].time.timeInfo.systemTime) - reference), period_ns, 300);
    EXPECT_NEAR(double(Whole64(switches[3].time.timeInfo.systemTime) - reference), 2 * period_ns, 300);
    EXPECT_EQ(driver->stop(), ASE_OK);
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
}

TEST_F(Streaming, KernelRefusalLeavesOnePrimingCallAndPrepared) {
    DriverPtr driver = Prepared();
    ASSERT_TRUE(driver);
    // The refusal is used up by one request, which lets the second start further down succeed on
    // the same driver.
    TwSimInjectFailure("IOCTL_ASIO_START", 1, ERROR_GEN_FAILURE);
    EXPECT_EQ(driver->start(), ASE_HWMalfunction);
    EXPECT_EQ(ErrorMessage(driver.get()), "ASIO start() failure: kernel driver refused to start");
    // Half 0 is primed before the kernel driver is asked to start, and half 1 only once it has
    // agreed. A refusal therefore leaves one switch and a position of one half, 512.
    ASSERT_EQ(TheHost().Switches().size(), 1u);
    EXPECT_EQ(TheHost().Switches()[0].index, 0);
    ASIOSamples position;
    ASIOTimeStamp stamp;
    ASSERT_EQ(driver->getSamplePosition(&position, &stamp), ASE_OK);
    EXPECT_EQ(Whole64(position), uint64_t(kSize));
    EXPECT_EQ(driver->stop(), ASE_NotPresent) << "still Prepared";
    // Waits would complete at once now: none is made while the gate stays closed.
    TwSimSetPacing(TWSIM_PACING_FAST);
    // Gives a stray pass time to show itself, since the absence of a call cannot be waited for.
    Sleep(50);
    EXPECT_EQ(TheHost().Switches().size(), 1u) << "the gate stays closed";
    TwSimSetPacing(TWSIM_PACING_MANUAL);

    ResetHost();
    ASSERT_EQ(driver->start(), ASE_OK);
    ASSERT_EQ(driver->getSamplePosition(&position, &stamp), ASE_OK);
    // The position restarts with each start: it is 1024 here, not 1536, so the half primed by the
    // refused attempt is not carried over.
    EXPECT_EQ(Whole64(position), uint64_t(2 * kSize));
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
}

// The kernel driver refuses to stop, or to destroy, a stream: the stream buffer stays
// allocated for as long as the kernel driver holds the stream, and goes once the device handle
// is closed. A stream that refused to stop plays on: stop says so, and leaves it silence to
// play, never the last halves again; disposeBuffers asks it to stop once more before it
// destroys it. The fixture's teardown checks that no stream buffer was freed under the kernel.
TEST_F(Streaming, RefusedStopOrDestroyKeepsTheStreamBufferUntilTheDeviceCloses) {
    // Since a refusal holds for one request, a refused stop still lets disposeBuffers stop the
    // stream and destroy it, leaving 0 streams. A refused destroy leaves 1 until the device handle
    // closes.
    const struct {
        const char* what;
        std::vector<const char*> refused;  // each once
        bool running_after_stop;
        int streams_after_dispose;
    } cases[] = {
        {"stop refused", {"IOCTL_ASIO_STOP"}, true, 0},
        {"destroy refused", {"IOCTL_ASIO_DESTROY_STREAM"}, false, 1},
        {"stop and destroy refused", {"IOCTL_ASIO_STOP", "IOCTL_ASIO_DESTROY_STREAM"}, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCodec();
        ResetHost();
        DriverPtr driver = Prepared();
        ASSERT_TRUE(driver);
        // A tone on both outputs.
        TheHost().on_switch = [this](long index) {
            // The requests list input 0 first, so entries 1 and 2 are the two outputs. Only the
            // half named by index is written.
            for (int output : {1, 2})
                for (long i = 0; i < kSize; ++i) static_cast<int32_t*>(requests[output].buffers[index])[i] = 0x123400;
        };
        ASSERT_EQ(driver->start(), ASE_OK);
        TwSimReleaseHalves(3);
        ASSERT_TRUE(TheHost().WaitForSwitches(5, 5000));
        // Without this check the later test for silence could pass simply because the tone had
        // never reached the output section.
        ASSERT_GT(OutputUnitsHolding(0x123400, kSize), 0u) << "the tone is in the output section";
        // Injected only now, after start and the passes, so the refusals meet the stop and destroy
        // requests that follow.
        for (const char* request : c.refused) TwSimInjectFailure(request, 1, ERROR_GEN_FAILURE);
        const bool stop_refused = c.running_after_stop;
        EXPECT_EQ(driver->stop(), stop_refused ? ASE_HWMalfunction : ASE_OK);
        if (stop_refused) {
            EXPECT_EQ(ErrorMessage(driver.get()), "ASIO stop() failure: kernel driver refused to stop");
            // The number of units holding zero must equal the number of units there are, so no
            // part of either half may keep the tone.
            EXPECT_EQ(OutputUnitsHolding(0, kSize), OutputUnits(kSize)) << "the stream that plays on plays silence";
            TheHost().on_switch = nullptr;
            // The kernel stream is still running here, so released halves do complete. The switch
            // count must stay the same all the same, because stop has closed the gate to the host.
            const size_t switches = TheHost().Switches().size();
            TwSimReleaseHalves(3);
            Sleep(100);
            EXPECT_EQ(TheHost().Switches().size(), switches) << "the stream is stopped for the host";
        }
        TheHost().on_switch = nullptr;
        TwSimCounters counters;
        TwSimGetCounters(&counters);
        // Read between stop and disposeBuffers: this is the one moment at which a refused stop
        // shows as a stream still running.
        EXPECT_EQ(counters.running != FALSE, c.running_after_stop);
        EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
        TwSimGetCounters(&counters);
        EXPECT_FALSE(counters.running) << "asked to stop again, the kernel driver stopped";
        EXPECT_EQ(counters.streams, c.streams_after_dispose);
        EXPECT_EQ(counters.bad_buffers, 0u) << "the stream buffer was freed under the kernel driver";
        // Releasing the driver closes the device handle, which takes with it a stream that refused
        // to be destroyed. Hence the counters are read once more and must be 0 in every case.
        driver.reset();
        TwSimGetCounters(&counters);
        EXPECT_EQ(counters.streams, 0);
        EXPECT_EQ(counters.open_kernel_handles, 0);
        EXPECT_EQ(counters.bad_buffers, 0u);
    }
}

// A stream whose destruction the kernel driver refused stays in the kernel driver, which takes
// no second one: the next createBuffers destroys it first, and fails while that is refused.
TEST_F(Streaming, CreateBuffersDestroysAStreamLeftByARefusedDestroy) {
    DriverPtr driver = Prepared();
    ASSERT_TRUE(driver);
    TwSimInjectFailure("IOCTL_ASIO_DESTROY_STREAM", 1, ERROR_GEN_FAILURE);
    // disposeBuffers reports success even though the destroy was refused. The stream left behind
    // shows only in the simulator's counters.
    ASSERT_EQ(driver->disposeBuffers(), ASE_OK);
    TwSimCounters counters;
    TwSimGetCounters(&counters);
    ASSERT_EQ(counters.streams, 1) << "the kernel driver still holds its stream";

    // A second refusal, this time for the destroy request that createBuffers makes before it asks
    // for a new stream.
    TwSimInjectFailure("IOCTL_ASIO_DESTROY_STREAM", 1, ERROR_GEN_FAILURE);
    EXPECT_EQ(CreateBuffers(driver.get(), {0}, {0, 1}, kSize), ASE_HWMalfunction);
    // Requests are numbered from 0, so the newest one is at the count minus one. It must be the
    // refused destroy, which shows that no create request followed.
    const int refused_at = TwSimRequestCount();
    TwSimRequest last;
    ASSERT_TRUE(TwSimGetRequest(refused_at - 1, &last));
    EXPECT_EQ(last.code, IOCTL_ASIO_DESTROY_STREAM) << "no stream is asked for while the old one stays";

    ASSERT_EQ(CreateBuffers(driver.get(), {0}, {0, 1}, kSize), ASE_OK);
    TwSimGetCounters(&counters);
    // One stream, not two: the old one was destroyed before the new one was created.
    EXPECT_EQ(counters.streams, 1);
    ASSERT_EQ(driver->start(), ASE_OK);
    TwSimReleaseHalves(3);
    EXPECT_TRUE(TheHost().WaitForSwitches(5, 5000));
    EXPECT_EQ(driver->stop(), ASE_OK);
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
    TwSimGetCounters(&counters);
    EXPECT_EQ(counters.streams, 0);
    EXPECT_EQ(counters.bad_buffers, 0u) << "a stream buffer was freed under the kernel driver";
}

// Whatever the previous run left in the stream buffer, the priming calls of start hand the
// host silence on every input.
TEST_F(Streaming, PrimingCallsHearSilence) {
    // The inputs need a signal, or the stream buffer would hold nothing that a later priming call
    // could hear.
    TwSimSetInputSource(TWSIM_INPUT_GENERATOR);
    DriverPtr driver = Prepared();
    ASSERT_TRUE(driver);
    const DWORD test_thread = GetCurrentThreadId();
    int priming_calls = 0;
    int loud_priming_calls = 0;
    TheHost().on_switch = [&](long index) {
        // Priming calls arrive on the test's thread and the others on the callback thread.
        // Returning here for the latter also means that only one thread touches the two plain
        // counters.
        if (GetCurrentThreadId() != test_thread) return;
        ++priming_calls;
        const int32_t* input = static_cast<const int32_t*>(requests[0].buffers[index]);
        for (long i = 0; i < kSize; ++i) {
            if (input[i] == 0) continue;
            // A call counts as loud once, at its first sample that is not zero.
            ++loud_priming_calls;
            break;
        }
    };
    // The first run starts on a fresh buffer, so only the second and third can hear something left
    // over.
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        ASSERT_EQ(driver->start(), ASE_OK);
        // The host's record runs on through all three runs, so the target is relative. Each run
        // adds five switches, two primed and three released, which makes this 2, 7 and then 12.
        const size_t before = TheHost().Switches().size();
        TwSimReleaseHalves(3);
        ASSERT_TRUE(TheHost().WaitForSwitches(before + 3, 5000));
        ASSERT_EQ(driver->stop(), ASE_OK);
    }
    EXPECT_EQ(priming_calls, 6);
    EXPECT_EQ(loud_priming_calls, 0) << "a priming call heard the previous run's input";
}

// The callback thread runs at time-critical priority.
TEST_F(Streaming, CallbackThreadIsTimeCritical) {
    DriverPtr driver = Prepared();
    ASSERT_TRUE(driver);
    const DWORD test_thread = GetCurrentThreadId();
    // Written on the callback thread and read on this one, hence atomic. The initial value is no
    // real priority, so the test fails if the handler never runs on the callback thread.
    std::atomic<int> priority{THREAD_PRIORITY_ERROR_RETURN};
    TheHost().on_switch = [&](long) {
        if (GetCurrentThreadId() != test_thread) priority = GetThreadPriority(GetCurrentThread());
    };
    ASSERT_EQ(driver->start(), ASE_OK);
    TwSimReleaseHalves(2);
    ASSERT_TRUE(TheHost().WaitForSwitches(4, 5000));
    ASSERT_EQ(driver->stop(), ASE_OK);
    EXPECT_EQ(priority, THREAD_PRIORITY_TIME_CRITICAL);
}

TEST_F(Streaming, StartAndStopInTheWrongState) {
    // Two drivers exist side by side: this one is never initialized, while the other has its
    // buffers prepared.
    DriverPtr loaded = CreateDriver();
    DriverPtr driver = Prepared();
    ASSERT_TRUE(loaded && driver);
    const struct {
        IASIO* driver;
        std::function<ASIOError(IASIO*)> call;
        const char* message;
    } cases[] = {
        {loaded.get(), [](IASIO* d) { return d->start(); }, "ASIO start() failure: not in prepared state"},
        {loaded.get(), [](IASIO* d) { return d->stop(); }, "ASIO stop() failure: stop attempted while not running"},
        {loaded.get(), [](IASIO* d) { return d->getSamplePosition(nullptr, nullptr); },
         "ASIO getSamplePosition() failure: ASIO driver not initialized"},
        {driver.get(), [](IASIO* d) { return d->stop(); }, "ASIO stop() failure: stop attempted while not running"},
    };
    // A refused call must also leave the state as it was, since the prepared driver has to start
    // normally after this loop.
    for (const auto& c : cases) {
        EXPECT_EQ(c.call(c.driver), ASE_NotPresent);
        EXPECT_EQ(ErrorMessage(c.driver), c.message);
    }
    ASSERT_EQ(driver->start(), ASE_OK);
    EXPECT_EQ(driver->start(), ASE_NotPresent);
    EXPECT_EQ(ErrorMessage(driver.get()), "ASIO start() failure: start attempted while already running");
    EXPECT_EQ(driver->getSamplePosition(nullptr, nullptr), ASE_OK) << "null pointers are skipped";
    // Called while running, without a stop first: disposeBuffers must manage that by itself.
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
}

TEST_F(Streaming, StopWaitsForThePassInProgressAndKeepsThePosition) {
    DriverPtr driver = Prepared();
    ASSERT_TRUE(driver);
    // Both events are manual-reset. Once proceed is set it stays set, so a further pass would go
    // straight through and not block again.
    HANDLE entered = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE proceed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const DWORD host_thread = GetCurrentThreadId();
    TheHost().on_switch = [&](long) {
        // The priming calls run inside start on this very thread. Waiting for proceed here would
        // hang the test, because only this thread sets it.
        if (GetCurrentThreadId() == host_thread) return;
        SetEvent(entered);
        WaitForSingleObject(proceed, INFINITE);
    };
    ASSERT_EQ(driver->start(), ASE_OK);
    TwSimReleaseHalves(1);
    ASSERT_EQ(WaitForSingleObject(entered, 5000), WAIT_OBJECT_0);

    std::atomic<bool> stopped{false};
    // stop blocks until the pass has ended, and this thread has to be free to end it, so stop is
    // called from another one.
    std::thread stopper([&] {
        EXPECT_EQ(driver->stop(), ASE_OK);
        stopped = true;
    });
    Sleep(100);
    EXPECT_FALSE(stopped) << "stop returned while the host was inside a buffer switch";
    SetEvent(proceed);
    stopper.join();
    EXPECT_EQ(TwSimCountRequests(IOCTL_ASIO_STOP), 1);

    ASIOSamples position, again;
    ASIOTimeStamp stamp, stamp_again;
    ASSERT_EQ(driver->getSamplePosition(&position, &stamp), ASE_OK);
    // The pass that stop waited for still counts: 3 * 512 = 1536.
    EXPECT_EQ(Whole64(position), uint64_t(3 * kSize)) << "two priming calls and the one pass";
    EXPECT_EQ(Whole64(stamp), Whole64(TheHost().Switches().back().time.timeInfo.systemTime));
    // Halves released after stop must reach neither the host nor the position and its stamp.
    TwSimReleaseHalves(3);
    Sleep(50);
    ASSERT_EQ(driver->getSamplePosition(&again, &stamp_again), ASE_OK);
    EXPECT_EQ(Whole64(again), Whole64(position));
    EXPECT_EQ(Whole64(stamp_again), Whole64(stamp));
    EXPECT_EQ(TheHost().Switches().size(), 3u);
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
    // The handler uses these handles, so they are closed only after the stream has gone.
    CloseHandle(entered);
    CloseHandle(proceed);
}

TEST_F(Streaming, TimeCodeAt44100) {
    TheHost().Answer(kAsioSupportsTimeCode, 1);
    DriverPtr driver = Prepared();
    ASSERT_TRUE(driver);
    ASSERT_EQ(driver->start(), ASE_OK);
    TwSimReleaseHalves(2);
    ASSERT_TRUE(TheHost().WaitForSwitches(4, 5000));
    EXPECT_EQ(driver->future(kAsioDisableTimeCodeRead, nullptr), ASE_SUCCESS);
    // Under manual pacing no switch can slip in between the call above and this line, so enabled
    // is 4: switches 0 to 3 carry a valid time code and the next two do not.
    const size_t enabled = TheHost().Switches().size();
    TwSimReleaseHalves(2);
    ASSERT_TRUE(TheHost().WaitForSwitches(enabled + 2, 5000));
    EXPECT_EQ(driver->stop(), ASE_OK);

    const std::vector<SwitchRecord> switches = TheHost().Switches();
    for (size_t i = 0; i < switches.size(); ++i) {
        SCOPED_TRACE(i);
        const ASIOTimeCode& code = switches[i].time.timeCode;
        EXPECT_EQ(code.speed, 1.0);
        if (i < enabled) {
            EXPECT_EQ(code.flags, unsigned(kTcRunning | kTcValid));
            // The time code runs ten minutes ahead of the sample position, 600 * 44100 = 26460000
            // samples. Switch 3 begins at 1536 and so carries 26461536.
            EXPECT_EQ(Whole64(code.timeCodeSamples), Whole64(switches[i].time.timeInfo.samplePosition) + 600 * 44100);
        } else {
            EXPECT_EQ(code.flags, unsigned(kTcRunning));
            // With reading disabled the valid flag goes, the running flag stays, and the count is
            // frozen at that of the last enabled switch while the sample position moves on.
            EXPECT_EQ(Whole64(code.timeCodeSamples), Whole64(switches[enabled - 1].time.timeCode.timeCodeSamples));
        }
    }
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
}

TEST_F(Streaming, RateChangeWhilePreparedRebuildsTheStreamAndFlagsOneSwitch) {
    DriverPtr driver = Prepared();
    ASSERT_TRUE(driver);
    // The count before the call is also the index of the first request that setSampleRate makes.
    // Exactly two must follow, the destroy ahead of the create.
    const int before = TwSimRequestCount();
    ASSERT_EQ(driver->setSampleRate(48000.0), ASE_OK);
    ASSERT_EQ(TwSimRequestCount() - before, 2);
    TwSimRequest destroy, create;
    TwSimGetRequest(before, &destroy);
    TwSimGetRequest(before + 1, &create);
    EXPECT_EQ(destroy.code, IOCTL_ASIO_DESTROY_STREAM);
    EXPECT_EQ(create.code, IOCTL_ASIO_CREATE_STREAM);
    EXPECT_TRUE(destroy.succeeded && create.succeeded);
    StreamRequest request;
    memcpy(&request, create.input, sizeof request);
    EXPECT_EQ(request.rate, 48000u);
    EXPECT_EQ(TheHost().RateChanges(), std::vector<double>{48000.0});

    ASSERT_EQ(driver->start(), ASE_OK);
    TwSimReleaseHalves(3);
    ASSERT_TRUE(TheHost().WaitForSwitches(5, 5000));
    ASSERT_EQ(driver->stop(), ASE_OK);
    const std::vector<SwitchRecord> switches = TheHost().Switches();
    for (size_t i = 0; i < switches.size(); ++i) {
        SCOPED_TRACE(i);
        // The change is flagged on the first priming call alone, while the new rate is reported in
        // every switch.
        EXPECT_EQ((switches[i].time.timeInfo.flags & kSampleRateChanged) != 0, i == 0);
        EXPECT_EQ(switches[i].time.timeInfo.sampleRate, 48000.0);
    }
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
}

TEST_F(Streaming, FailedRateChangeLeavesInvalidAndReleaseEndsBothThreads) {
    // Whichever of the two requests fails, the driver has no usable stream afterwards: start and
    // getSamplePosition both refuse, and releasing the driver must still free everything.
    for (const char* failing : {"IOCTL_ASIO_DESTROY_STREAM", "IOCTL_ASIO_CREATE_STREAM"}) {
        SCOPED_TRACE(failing);
        DriverPtr driver = Prepared();
        ASSERT_TRUE(driver);
        TwSimInjectFailure(failing, 1, ERROR_GEN_FAILURE);
        EXPECT_EQ(driver->setSampleRate(48000.0), ASE_HWMalfunction);
        EXPECT_EQ(driver->start(), ASE_NotPresent);
        EXPECT_EQ(driver->getSamplePosition(nullptr, nullptr), ASE_NotPresent);
        driver.reset();
        ExpectAllReleased();
        ResetCodec();
    }
}

// A host thread that lives on and runs what it is given, one call at a time.
class HostThread {
public:
    HostThread() : _thread([this] { Serve(); }) {}
    ~HostThread() {
        // The end travels the same way as ordinary work, so the thread leaves its loop by itself
        // before it is joined.
        Run(nullptr);
        _thread.join();
    }
    // Runs `work` on this thread and waits for it; null ends the thread.
    void Run(std::function<void()> work) {
        std::unique_lock<std::mutex> lock(_mutex);
        _work = work ? work : [this] { _done = true; };
        _pending = true;
        _changed.notify_all();
        // Clearing _pending is the last thing Serve does for a piece of work, so on return the
        // work has finished and its effects are visible to the caller.
        _changed.wait(lock, [this] { return !_pending; });
    }

private:
    void Serve() {
        std::unique_lock<std::mutex> lock(_mutex);
        while (!_done) {
            _changed.wait(lock, [this] { return _pending; });
            // The work runs with the mutex held, so it must not call Run on the same HostThread:
            // that would deadlock.
            _work();
            _pending = false;
            _changed.notify_all();
        }
    }
    std::mutex _mutex;
    // Serves both directions, work handed over and work finished. Each side waits with its own
    // predicate on _pending, so a wakeup meant for the other does no harm.
    std::condition_variable _changed;
    std::function<void()> _work;
    bool _pending = false;
    bool _done = false;
    // Must stay the last member. Members are initialized in order of declaration and the thread
    // enters Serve at once, which uses all those above.
    std::thread _thread;
};

TEST_F(Streaming, StartStopAndDisposeFromDifferentHostThreads) {
    DriverPtr driver = CreateInitializedDriver();
    ASSERT_TRUE(driver);
    HostThread creator, starter, stopper;
    creator.Run([&] { EXPECT_EQ(CreateBuffers(driver.get(), {0, 1}, {0}, kSize), ASE_OK); });
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        starter.Run([&] { EXPECT_EQ(driver->start(), ASE_OK); });
        // Read after start has returned, so its two priming calls are included and the next two
        // switches must come from the callback thread.
        const size_t switches = TheHost().Switches().size();
        TwSimReleaseHalves(2);
        EXPECT_TRUE(TheHost().WaitForSwitches(switches + 2, 5000)) << "the gate opened from another thread";
        stopper.Run([&] { EXPECT_EQ(driver->stop(), ASE_OK); });
    }
    starter.Run([&] { EXPECT_EQ(driver->start(), ASE_OK); });
    creator.Run([&] { EXPECT_EQ(driver->disposeBuffers(), ASE_OK); });
    // Three stops from the rounds, and a fourth made by disposeBuffers on the stream that was
    // still running.
    EXPECT_EQ(TwSimCountRequests(IOCTL_ASIO_STOP), 4);
}

TEST_F(Streaming, OutputReadyInsideTheBufferSwitch) {
    DriverPtr driver = Prepared();
    ASSERT_TRUE(driver);
    IASIO* raw = driver.get();
    std::atomic<long> answers{0};
    TheHost().on_switch = [&](long) {
        // Runs on the calling thread while priming and on the callback thread afterwards.
        // outputReady must return from inside a switch on either, with the same answer each time.
        if (raw->outputReady() == ASE_NotPresent) ++answers;
    };
    ASSERT_EQ(driver->start(), ASE_OK);
    TwSimReleaseHalves(10);
    EXPECT_TRUE(TheHost().WaitForSwitches(12, 5000));
    EXPECT_EQ(driver->stop(), ASE_OK);
    EXPECT_EQ(answers, long(TheHost().Switches().size()));
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
}

TEST_F(Streaming, FailingWaitsWhileRunningKeepPace) {
    DriverPtr driver = Prepared();
    ASSERT_TRUE(driver);
    TwSimInjectFailure("IOCTL_ASIO_WAIT_BUFFER", 0, ERROR_GEN_FAILURE);
    ASSERT_EQ(driver->start(), ASE_OK);
    // At one pass per period 200 ms gives about 17 passes, plus the two priming calls. The bound
    // of 200 leaves ample room for that, while a loop without any wait would shoot past it.
    Sleep(200);
    // One pass per buffer period (about 11.6 ms here), not a spin.
    EXPECT_LT(TheHost().Switches().size(), 200u);
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
}

TEST_F(Streaming, AThousandCyclesLeaveNothingBehind) {
    // Every channel of a large codec at the largest size: a leak of the buffers would exhaust
    // the address space long before the last cycle.
    const TwSimCodec codec = {32, 32, 0x7E0, 1};
    DriverPtr driver = InitializedDriverFor(codec);
    ASSERT_TRUE(driver);
    long minimum = 0, maximum = 0, preferred = 0, granularity = 0;
    ASSERT_EQ(driver->getBufferSize(&minimum, &maximum, &preferred, &granularity), ASE_OK);
    requests = AllChannels(codec);
    ASSERT_EQ(driver->createBuffers(requests.data(), 64, maximum, &callbacks), ASE_OK);
    // One full create and dispose comes before the snapshot, so that whatever is allocated once on
    // first use does not count as a leak.
    ASSERT_EQ(driver->disposeBuffers(), ASE_OK);
    const Leftovers before = Leftovers::Now();
    for (int cycle = 0; cycle < 1000; ++cycle) {
        ASSERT_EQ(driver->createBuffers(requests.data(), 64, maximum, &callbacks), ASE_OK) << "cycle " << cycle;
        ASSERT_EQ(driver->start(), ASE_OK) << "cycle " << cycle;
        // In ten of the thousand cycles the callback thread is given a half to handle. In the
        // others stop follows start with no half released.
        if (cycle % 100 == 0) TwSimReleaseHalves(1);
        ASSERT_EQ(driver->stop(), ASE_OK) << "cycle " << cycle;
        ASSERT_EQ(driver->disposeBuffers(), ASE_OK) << "cycle " << cycle;
    }
    // Threads that are still ending would upset the comparison, so their number is awaited first.
    EXPECT_TRUE(WaitForThreadCount(before.threads, 5000));
    EXPECT_EQ(Leftovers::Now(), before);
}

TEST_F(Streaming, ReleasingTheDriverInEveryState) {
    const Leftovers before = Leftovers::Now();
    const struct {
        const char* state;
        std::function<DriverPtr()> make;
    } states[] = {
        {"Loaded", [] { return CreateDriver(); }},
        {"Initialized", [] { return CreateInitializedDriver(); }},
        {"Prepared", [this] { return Prepared(); }},
        {"Running",
         [this] {
             DriverPtr driver = Prepared();
             // A failed start returns a null driver, which the loop below reports for that state.
             if (driver && driver->start() != ASE_OK) driver.reset();
             // There is no wait for the switches, so the release may catch the callback thread at
             // any point of its passes.
             TwSimReleaseHalves(3);
             return driver;
         }},
        {"Running, inside a switch",
         [this] {
             TwSimSetPacing(TWSIM_PACING_FAST);
             // With fast pacing the callback thread spends most of its time in this sleep, so the
             // release most likely falls inside a switch.
             TheHost().on_switch = [](long) { Sleep(2); };
             DriverPtr driver = Prepared();
             if (driver && driver->start() != ASE_OK) driver.reset();
             // Ten switches are more than the two of start, so the callback thread is known to be
             // at work before the driver is released.
             TheHost().WaitForSwitches(10, 5000);
             return driver;
         }},
    };
    for (const auto& state : states) {
        SCOPED_TRACE(state.state);
        DriverPtr driver = state.make();
        ASSERT_TRUE(driver);
        // The driver is released just as it is, with no stop or disposeBuffers first, so the
        // release itself has to undo whatever the state holds.
        driver.reset();
        ExpectAllReleased();
        EXPECT_EQ(Leftovers::Now(), before);
        // The handler and the pacing are put back, because the last state changes both.
        TheHost().on_switch = nullptr;
        TwSimSetPacing(TWSIM_PACING_MANUAL);
    }
}

}  // namespace
