// What the host measures of each buffer switch, and what follows from it: the intervals
// between the driver's switches and the switches that missed their deadline.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SwitchRecord {
    double arrival_ms = 0;   // the callback's entry, host clock, from the stream's start
    double done_ms = 0;      // the callback's return
    uint64_t position = 0;   // the driver's sample position (ASIOTime)
    uint64_t stamp_ns = 0;   // the driver's system time stamp (ASIOTime)
    bool priming = false;    // one of the two calls made inside start, before the stream runs
};

struct LateSwitch {
    size_t number;    // index into the records
    double at_ms;     // when its callback began
    double late_ms;   // how long after the next half was due its callback returned
};

// Intervals between consecutive driver switches (priming calls left out), in ms.
std::vector<double> SwitchIntervals(const std::vector<SwitchRecord>& records);

// When each of those intervals ended: the arrival of its second switch, in ms.
std::vector<double> SwitchIntervalEnds(const std::vector<SwitchRecord>& records);

// The driver's switches whose callback returned after the next half had begun: the driver's
// next wait then came after its deadline. The schedule is the earliest one that every switch
// keeps (a switch never comes before its half is due), each half `period_ms` after the last.
std::vector<LateSwitch> LateSwitches(const std::vector<SwitchRecord>& records, double period_ms);

// One line per switch: number, sample position, time stamp, arrival, interval, slack to the
// deadline (negative when missed); a header line first.
std::string SwitchCsv(const std::vector<SwitchRecord>& records, double period_ms);
