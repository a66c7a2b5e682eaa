// Hosts that misuse the driver, with the troubleshooting log on (it writes a line after each call
// and used to read what the call had freed or refused): a last Release from inside every call the
// driver makes into the host and from another thread while one is under way, and a buffer request
// whose count runs past its array. The object goes only once everything that used it has
// returned, nothing reaches the host after its last Release has returned, and a refused request
// is never read past what was accepted. The simulated codec fills the blocks the driver frees, so
// a use of the freed object fails here rather than reading stale values.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "common/settings.h"
#include "sim/twhdsim.h"
#include "tests/support/driver_module.h"
#include "tests/support/host_recorder.h"
#include "tests/support/power_windows.h"
#include "tests/support/settings_values.h"
#include "tests/support/stream_setup.h"
#include "tests/support/wait_until.h"
#include "tests/support/watchdog.h"

namespace {

constexpr long kSize = 256;  // 5.8 ms at 44100 Hz
constexpr DWORD kWaitMs = 5000;
// Long enough for a call into the host that would still come to come.
constexpr DWORD kQuietMs = 300;

class HostileHost : public StreamTest<> {
protected:
    HostileHost() : StreamTest(TWSIM_PACING_REALTIME, StreamHost::kTimeInfo) {}
    void SetUp() override {
        StreamTest::SetUp();
        WriteSettingDword(HKEY_CURRENT_USER, kLogFileValue, 1);
        test_thread = GetCurrentThreadId();
    }
    void TearDown() override {
        TheHost().Reset();
        StreamTest::TearDown();
    }

    // Every call into the host stays as it was when the last Release returned, and the driver
    // leaves nothing behind.
    void ExpectNothingAfterTheRelease(const Leftovers& before) {
        ASSERT_TRUE(WaitUntil([&] { return released.load(); }, kWaitMs)) << "never released";
        EXPECT_TRUE(WaitUntil([&] { return Leftovers::Now() == before; }, kWaitMs))
            << "left behind: " << ::testing::PrintToString(Leftovers::Now()) << " against "
            << ::testing::PrintToString(before);
        Sleep(kQuietMs);
        EXPECT_EQ(TheHost().Calls(), calls_at_release) << "a call into the host after the last Release returned";
    }
    // The host's last Release, noting what the host had been called for when it returned.
    void Release(IASIO* driver) {
        driver->Release();
        calls_at_release = TheHost().Calls();
        released = true;
    }

    ScopedSettings settings;
    Watchdog watchdog{30000};
    DWORD test_thread = 0;
    std::atomic<bool> released{false};
    std::atomic<size_t> calls_at_release{0};
};

// Where the host makes its last Release from.
enum class Inside {
    kFirstPrimingCall,
    kSwitch,
    kSwitchWhileAnotherThreadStops,
    kTimeInfoQuestion,  // asioMessage(kAsioSupportsTimeInfo), the first inside createBuffers
    kRateChange,
    kOverload,  // asioMessage(kAsioOverload) after a late buffer
};

class LastRelease : public HostileHost, public ::testing::WithParamInterface<Inside> {};

TEST_P(LastRelease, NothingReachesTheHostAfterIt) {
    const Leftovers before = Leftovers::Now();
    IASIO* raw = CreateInitializedDriver().release();
    ASSERT_TRUE(raw);
    std::atomic<bool> acted{false};
    auto once = [&](std::function<void()> action) {
        if (!acted.exchange(true)) action();
    };
    const bool callback_thread_only = GetParam() != Inside::kFirstPrimingCall;
    auto on_callback_thread = [&] { return !callback_thread_only || GetCurrentThreadId() != test_thread; };
    std::thread stopper;
    switch (GetParam()) {
    case Inside::kFirstPrimingCall:
    case Inside::kSwitch:
        ASSERT_EQ(CreateBuffers(raw, {0}, {0}, kSize), ASE_OK);
        TheHost().on_switch = [&](long) {
            if (on_callback_thread()) once([&] { Release(raw); });
        };
        raw->start();
        break;
    case Inside::kSwitchWhileAnotherThreadStops:
        ASSERT_EQ(CreateBuffers(raw, {0}, {0}, kSize), ASE_OK);
        TheHost().on_switch = [&](long) {
            if (!on_callback_thread()) return;
            once([&] {
                // The stop waits for this switch; its call holds the object past the Release.
                stopper = std::thread([&] { raw->stop(); });
                Sleep(100);
                Release(raw);
            });
        };
        ASSERT_EQ(raw->start(), ASE_OK);
        break;
    case Inside::kTimeInfoQuestion:
        TheHost().on_message = [&](long selector) {
            if (selector == kAsioSupportsTimeInfo) once([&] { Release(raw); });
        };
        CreateBuffers(raw, {0}, {0}, kSize);
        break;
    case Inside::kRateChange:
        ASSERT_EQ(CreateBuffers(raw, {0}, {0}, kSize), ASE_OK);
        TheHost().on_rate_change = [&](double) { once([&] { Release(raw); }); };
        raw->setSampleRate(48000.0);
        break;
    case Inside::kOverload: {
        TheHost().Answer(kAsioOverload, 1);
        callbacks = TheHost().Callbacks(true);
        ASSERT_EQ(CreateBuffers(raw, {0}, {0}, kSize), ASE_OK);
        std::atomic<int> switches{0};
        TheHost().on_switch = [&](long) {
            if (on_callback_thread() && ++switches == 5) Sleep(40);  // several periods late
        };
        TheHost().on_message = [&](long selector) {
            if (selector == kAsioOverload) once([&] { Release(raw); });
        };
        ASSERT_EQ(raw->start(), ASE_OK);
        break;
    }
    }
    ASSERT_TRUE(WaitUntil([&] { return released.load(); }, kWaitMs)) << "never released";
    if (stopper.joinable()) stopper.join();
    ExpectNothingAfterTheRelease(before);
}

INSTANTIATE_TEST_SUITE_P(Calls, LastRelease,
                         ::testing::Values(Inside::kFirstPrimingCall, Inside::kSwitch,
                                           Inside::kSwitchWhileAnotherThreadStops, Inside::kTimeInfoQuestion,
                                           Inside::kRateChange, Inside::kOverload),
                         [](const ::testing::TestParamInfo<Inside>& info) {
                             switch (info.param) {
                             case Inside::kFirstPrimingCall: return "FirstPrimingCall";
                             case Inside::kSwitch: return "Switch";
                             case Inside::kSwitchWhileAnotherThreadStops: return "SwitchWhileAnotherThreadStops";
                             case Inside::kTimeInfoQuestion: return "TimeInfoQuestion";
                             case Inside::kRateChange: return "RateChange";
                             case Inside::kOverload: return "Overload";
                             }
                             return "";
                         });

// A start from one host thread waits out a power suspension while another thread makes the last
// Release: the start gives up at once, and the host gets no priming call.
TEST_F(HostileHost, StartWaitingForAResumeWhileAnotherThreadReleases) {
    // What a first suspension of the process makes once (this thread's message queue among it)
    // is made before the count.
    auto suspended_driver = [&] {
        IASIO* raw = CreateInitializedDriver().release();
        const HWND window = raw && CreateBuffers(raw, {0}, {0}, kSize) == ASE_OK ? WaitForWindow(raw) : nullptr;
        if (window) SendMessageA(window, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
        return window ? raw : nullptr;
    };
    IASIO* first = suspended_driver();
    ASSERT_TRUE(first);
    first->Release();
    const Leftovers before = Leftovers::Now();
    IASIO* raw = suspended_driver();
    ASSERT_TRUE(raw);
    std::atomic<ASIOError> started{ASE_OK};
    std::atomic<bool> starting{false};
    std::thread start([&] {
        starting = true;
        started = raw->start();
    });
    ASSERT_TRUE(WaitUntil([&] { return starting.load(); }, kWaitMs));
    Sleep(100);  // the start waits for the resume
    Release(raw);
    start.join();
    EXPECT_EQ(started, ASE_InvalidMode);
    EXPECT_TRUE(TheHost().Switches().empty()) << "a priming call after the last Release";
    ExpectNothingAfterTheRelease(before);
}

// A buffer request whose count runs past the host's array, which ends at a page the process may
// not read: refused, and nothing reads the entries past the array, with the log on and off.
TEST_F(HostileHost, BufferRequestCountedPastItsArray) {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    char* pages = static_cast<char*>(VirtualAlloc(nullptr, 2 * system.dwPageSize, MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(pages, nullptr);
    DWORD protection;
    ASSERT_TRUE(VirtualProtect(pages + system.dwPageSize, system.dwPageSize, PAGE_NOACCESS, &protection));
    // Two entries, input 0 and output 0, right before the guard page.
    ASIOBufferInfo* infos = reinterpret_cast<ASIOBufferInfo*>(pages + system.dwPageSize) - 2;
    const std::vector<ASIOBufferInfo> two = BufferRequests({0}, {0});
    const struct Case {
        long count;
        std::string message;
    } cases[] = {
        {1073741824, "ASIO createBuffers() failure: too many channels requested"},
        {11, "ASIO createBuffers() failure: too many channels requested"},  // the codec has 2 + 8
    };
    for (bool log : {false, true}) {
        WriteSettingDword(HKEY_CURRENT_USER, kLogFileValue, log);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.count) + (log ? " channels, log on" : " channels, log off"));
            DriverPtr driver = CreateInitializedDriver();
            ASSERT_TRUE(driver);
            std::copy(two.begin(), two.end(), infos);
            EXPECT_EQ(driver->createBuffers(infos, c.count, 2205, &callbacks), ASE_InvalidParameter);
            EXPECT_EQ(ErrorMessage(driver.get()), c.message);
            EXPECT_EQ(CreateBuffers(driver.get(), {0}, {0}, 2205), ASE_OK) << "a request that fits is made";
        }
    }
    VirtualFree(pages, 0, MEM_RELEASE);
}

// What a call leaves behind stays as it left it with the log on: a failed init's last error.
TEST_F(HostileHost, TheLogLeavesTheLastErrorAlone) {
    TwSimClearDevices();  // init finds no codec: ERROR_NOT_FOUND
    for (bool log : {false, true}) {
        SCOPED_TRACE(log ? "log on" : "log off");
        WriteSettingDword(HKEY_CURRENT_USER, kLogFileValue, log);
        DriverPtr driver = CreateDriver();
        ASSERT_TRUE(driver);
        SetLastError(0);
        EXPECT_EQ(driver->init(nullptr), ASIOFalse);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
    }
}

}  // namespace
