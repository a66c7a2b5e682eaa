// The live status as other programs read it: each driver object's record while it streams, is
// suspended, fails a call and goes, and the host tool's --status line read by a second process.
// Other test programs may have driver objects at the same time: only this process's records count.
#include <gtest/gtest.h>

#include <windows.h>
#include <string>
#include <vector>

#include "sim/twhdsim.h"
#include "status/status_reader.h"
#include "tests/support/driver_module.h"
#include "tests/support/host_program.h"
#include "tests/support/host_recorder.h"
#include "tests/support/power_windows.h"
#include "tests/support/started_program.h"
#include "tests/support/stream_setup.h"
#include "tests/support/wait_until.h"
#include "tests/support/watchdog.h"

namespace {

// Each test makes driver objects in this process, then reads their records back, either directly
// or through the host tool. The first test walks one object through create, init, buffers, start,
// suspend, resume, stop and release, and each step starts from the state the one before it left.
// States are checked straight after the call that changes them, while the running counters are
// waited for, since the simulated codec runs in real time.
constexpr long kSize = 441;  // 10 ms at 44100 Hz

// Reads the status afresh on each call, so a list kept in a variable does not follow the driver:
// call again after every change.
std::vector<StatusEntry> OwnEntries() {
    std::vector<StatusEntry> own;
    for (const StatusEntry& entry : ReadStatus())
        if (entry.pid == GetCurrentProcessId()) own.push_back(entry);
    return own;
}

class LiveStatus : public StreamTest<> {
protected:
    LiveStatus() : StreamTest(TWSIM_PACING_REALTIME, StreamHost::kTimeInfo) {}
};

TEST_F(LiveStatus, EachStateOfAStreamAndTheSlotGoneAfterRelease) {
    Watchdog watchdog;
    DriverPtr driver = CreateDriver();
    ASSERT_TRUE(driver);
    std::vector<StatusEntry> own = OwnEntries();
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].host, "live_status_test.exe");
    EXPECT_EQ(own[0].fields.state, StatusState::Loaded);

    ASSERT_TRUE(driver->init(nullptr));
    EXPECT_EQ(OwnEntries().at(0).fields.state, StatusState::Initialised);
    // Two inputs but three outputs, so that the checks below would catch the two counts being
    // swapped.
    ASSERT_EQ(CreateBuffers(driver.get(), {0, 1}, {0, 1, 2}, kSize), ASE_OK);
    ASSERT_EQ(driver->start(), ASE_OK);
    ASSERT_TRUE(TheHost().WaitForSwitches(10, 10000));
    own = OwnEntries();
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].fields.state, StatusState::Running);
    EXPECT_EQ(own[0].fields.sample_rate, 44100u);
    EXPECT_EQ(own[0].fields.dsd, 0u);
    EXPECT_EQ(own[0].fields.buffer_size, static_cast<uint32_t>(kSize));
    EXPECT_EQ(own[0].fields.inputs, 2u);
    EXPECT_EQ(own[0].fields.outputs, 3u);
    EXPECT_GE(own[0].switches, 10u);
    EXPECT_EQ(own[0].late_buffers, 0u);
    // The counters move while the stream runs.
    const uint64_t switches = own[0].switches;
    // Six further switches take about 60 ms at 10 ms a buffer, so the 5 s limit leaves ample room
    // for a loaded machine.
    EXPECT_TRUE(WaitUntil([&] { return OwnEntries().at(0).switches > switches + 5; }, 5000));

    HWND window = WaitForWindow(driver.get());
    ASSERT_TRUE(window);
    // SendMessage returns only once the window has handled the message, so the new state can be
    // read without waiting.
    SendMessageA(window, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
    EXPECT_EQ(OwnEntries().at(0).fields.state, StatusState::Suspended);
    SendMessageA(window, WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0);
    EXPECT_EQ(OwnEntries().at(0).fields.state, StatusState::Running);

    ASSERT_EQ(driver->stop(), ASE_OK);
    EXPECT_EQ(OwnEntries().at(0).fields.state, StatusState::Prepared);
    // A failed call leaves its message for the user to read.
    EXPECT_EQ(driver->stop(), ASE_NotPresent);
    EXPECT_STREQ(OwnEntries().at(0).fields.last_error, "ASIO stop() failure: stop attempted while not running");

    // The process lives on, so the record can only go because the object was released.
    driver.reset();
    EXPECT_TRUE(OwnEntries().empty());
}

TEST_F(LiveStatus, OneRecordPerDriverObject) {
    DriverPtr first = CreateInitializedDriver();
    DriverPtr second = CreateDriver();
    ASSERT_TRUE(first && second);
    std::vector<StatusEntry> own = OwnEntries();
    ASSERT_EQ(own.size(), 2u);
    // Nothing is assumed about the order of the records, only that one is initialised and the
    // other loaded. Once the first object is released, the Loaded one left shows that the right
    // record went.
    EXPECT_NE(own[0].fields.state, own[1].fields.state);
    first.reset();
    own = OwnEntries();
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].fields.state, StatusState::Loaded);
}

TEST_F(LiveStatus, TheHostToolReadsItFromAnotherProcess) {
    Watchdog watchdog;
    DriverPtr driver = PreparedDriver({0, 1}, {0, 1}, kSize);
    ASSERT_TRUE(driver);
    ASSERT_EQ(driver->start(), ASE_OK);
    ASSERT_TRUE(TheHost().WaitForSwitches(5, 10000));
    const ProgramRun run = RunCaptured(HostCommand("--status"));
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    // The 10.00 ms is 441 samples / 44100 Hz. The expected text ends at a comma, so whatever
    // follows it on the line is not checked.
    const std::string line = "In use by live_status_test.exe (" + std::to_string(GetCurrentProcessId()) +
                             "): running at 44100 Hz, 441 samples (10.00 ms), 2 in / 2 out, ";
    EXPECT_NE(run.out.find(line), std::string::npos) << run.out;
    ASSERT_EQ(driver->stop(), ASE_OK);
}

}  // namespace
