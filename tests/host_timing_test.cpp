// What the host makes of its per-switch measurements: intervals between the driver's
// switches, and which switches missed their deadline, when, and by how much.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/switch_timing.h"

namespace {

constexpr double kPeriod = 10.0;

// Two priming calls at 0, then driver switches due every period from `first`, each taking
// `work` ms, but for the ones in `slow` which take `slow_work`.
std::vector<SwitchRecord> Session(int switches, double first, double work, std::vector<int> slow = {},
                                  double slow_work = 0) {
    std::vector<SwitchRecord> records(2);
    records[0].priming = records[1].priming = true;
    double free_at = first;  // a switch comes when its half is due, or once the last one returned
    for (int n = 0; n < switches; ++n) {
        SwitchRecord record;
        record.arrival_ms = std::max(first + n * kPeriod, free_at);
        const bool is_slow = std::find(slow.begin(), slow.end(), n) != slow.end();
        record.done_ms = record.arrival_ms + (is_slow ? slow_work : work);
        free_at = record.done_ms;
        records.push_back(record);
    }
    return records;
}

TEST(SwitchTiming, OnTimeSessionHasNoLateSwitch) {
    for (double work : {0.1, 5.0, 9.9}) EXPECT_TRUE(LateSwitches(Session(50, 3.0, work), kPeriod).empty()) << work;
}

struct LateCase {
    std::vector<int> slow;
    double slow_work;
    std::vector<double> late_ms;  // one per late switch, in order
};

class LateSession : public ::testing::TestWithParam<LateCase> {};

TEST_P(LateSession, IsFoundWithWhenAndHowLate) {
    const std::vector<SwitchRecord> records = Session(40, 3.0, 1.0, GetParam().slow, GetParam().slow_work);
    const std::vector<LateSwitch> late = LateSwitches(records, kPeriod);
    ASSERT_EQ(late.size(), GetParam().late_ms.size());
    for (size_t i = 0; i < late.size(); ++i) {
        const size_t number = static_cast<size_t>(GetParam().slow[i]) + 2;  // after the priming calls
        EXPECT_EQ(late[i].number, number);
        EXPECT_DOUBLE_EQ(late[i].at_ms, records[number].arrival_ms);
        EXPECT_NEAR(late[i].late_ms, GetParam().late_ms[i], 1e-9);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LateSession,
    ::testing::Values(LateCase{{5}, 12.5, {2.5}},              // one slow callback
                      LateCase{{0}, 10.5, {0.5}},              // the very first
                      LateCase{{7, 20}, 15.0, {5.0, 5.0}},      // two, the schedule catching up between
                      LateCase{{39}, 30.0, {20.0}}));          // the last

TEST(SwitchTiming, IntervalsLeaveOutThePrimingCalls) {
    const std::vector<SwitchRecord> records = Session(5, 3.0, 1.0, {2}, 14.0);
    const std::vector<double> intervals = SwitchIntervals(records);
    ASSERT_EQ(intervals.size(), 4u);
    for (size_t i = 0; i < intervals.size(); ++i)
        EXPECT_DOUBLE_EQ(intervals[i], records[i + 3].arrival_ms - records[i + 2].arrival_ms);
}

TEST(SwitchTiming, CsvLineForEachSwitch) {
    std::vector<SwitchRecord> records = Session(3, 3.0, 1.0, {1}, 12.0);
    for (size_t i = 0; i < records.size(); ++i) {
        records[i].position = 100 * i;
        records[i].stamp_ns = 7000 + i;
    }
    const std::string csv = SwitchCsv(records, kPeriod);
    EXPECT_EQ(csv,
              "switch,sample_position,time_stamp_ns,arrival_ms,interval_ms,slack_ms\n"
              "0,0,7000,0.0000,,\n"
              "1,100,7001,0.0000,,\n"
              "2,200,7002,3.0000,,9.0000\n"
              "3,300,7003,13.0000,10.0000,-2.0000\n"
              "4,400,7004,25.0000,12.0000,7.0000\n");
}

}  // namespace
