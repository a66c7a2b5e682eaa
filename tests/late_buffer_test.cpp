// Late buffers: a host that sleeps past its deadline in chosen switches, against the simulated
// codec's own count of waits that came after their half was due. The driver counts each late
// buffer in its live status and tells a host that takes kAsioOverload after the switch that was
// late.
#include <gtest/gtest.h>

#include <windows.h>
#include <atomic>
#include <map>
#include <string>

#include "sim/twhdsim.h"
#include "status/status_reader.h"
#include "tests/support/host_recorder.h"
#include "tests/support/stream_setup.h"
#include "tests/support/watchdog.h"

namespace {

constexpr long kSize = 441;  // 10 ms at 44100 Hz
constexpr DWORD kPeriodMs = 10;
constexpr long kSwitches = 60;

struct LateCase {
    const char* name;
    std::map<long, DWORD> sleeps;  // switch number (0 and 1: the priming calls) -> milliseconds
    uint64_t late;                 // late buffers the sleeps make
    size_t overloads;              // of them, reported to the host
};

class LateBuffers : public StreamTest<::testing::TestWithParam<LateCase>> {
protected:
    LateBuffers() : StreamTest(TWSIM_PACING_REALTIME, StreamHost::kTimeInfo) {}
};

// The driver's own count, as its live status shows it.
uint64_t LateBuffersCounted() {
    for (const StatusEntry& entry : ReadStatus())
        if (entry.pid == GetCurrentProcessId()) return entry.late_buffers;
    return ~uint64_t{0};
}

size_t Overloads() {
    size_t count = 0;
    for (const MessageRecord& message : TheHost().Messages()) count += message.selector == kAsioOverload;
    return count;
}

TEST_P(LateBuffers, CountedAsTheKernelDriverMissesThem) {
    Watchdog watchdog;
    const LateCase& late = GetParam();
    TheHost().Answer(kAsioOverload, 0);
    std::atomic<long> switches{0};
    TheHost().on_switch = [&](long) {
        const auto sleep = late.sleeps.find(switches++);
        if (sleep != late.sleeps.end()) Sleep(sleep->second);
    };
    DriverPtr driver = PreparedDriver({0, 1}, {0, 1}, kSize);
    ASSERT_TRUE(driver);
    ASSERT_EQ(driver->start(), ASE_OK);
    ASSERT_TRUE(TheHost().WaitForSwitches(kSwitches, 10000));
    ASSERT_EQ(driver->stop(), ASE_OK);

    TwSimCounters counters;
    TwSimGetCounters(&counters);
    // A loaded machine may make an unchosen switch late too; the driver must count it alike.
    EXPECT_GE(counters.missed_deadlines, late.late);
    EXPECT_EQ(LateBuffersCounted(), counters.missed_deadlines);
    EXPECT_EQ(Overloads() + (late.late - late.overloads), counters.missed_deadlines);
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
}

INSTANTIATE_TEST_SUITE_P(
    ChosenSwitches, LateBuffers,
    ::testing::Values(LateCase{"NeverLate", {}, 0, 0},
                      LateCase{"OneSwitchHalfAPeriodLate", {{20, 3 * kPeriodMs / 2}}, 1, 1},
                      // The next switch comes at once, but the half after it is due already.
                      LateCase{"OneSwitchOneAndAHalfPeriodsLate", {{20, 5 * kPeriodMs / 2}}, 2, 2},
                      LateCase{"TwoSwitchesApart", {{15, 3 * kPeriodMs / 2}, {40, 3 * kPeriodMs / 2}}, 2, 2},
                      LateCase{"ThreeInARow", {{30, 3 * kPeriodMs / 2}, {31, 3 * kPeriodMs / 2}, {32, 3 * kPeriodMs / 2}}, 3, 3},
                      // Made in start; judged when the callback thread's first wait leaves, and
                      // told from there.
                      LateCase{"TheSecondPrimingCall", {{1, 3 * kPeriodMs / 2}}, 1, 1}),
    [](const ::testing::TestParamInfo<LateCase>& info) { return std::string(info.param.name); });

}  // namespace
