/*
 * Turns the records of a run into intervals, missed deadlines and CSV text. Deadlines first passes
 * over the complete run to fit one schedule, then gives each driver switch its due time;
 * LateSwitches and SwitchCsv both take their figures from it, so they agree on what is late.
 * Priming records are left out of the timing but keep their index, so a late switch's number
 * matches the CSV's first column.
 */
#include "host/switch_timing.h"

#include <algorithm>
#include <cstdio>

namespace {

// For each record, the time its callback had to return by; the priming calls have none.
std::vector<double> Deadlines(const std::vector<SwitchRecord>& records, double period_ms) {
    std::vector<double> deadlines(records.size(), 0);
    bool anchored = false;
    double anchor = 0;
    long half = 0;
    for (const SwitchRecord& record : records) {
        if (record.priming) continue;
        // Where the schedule would start if this switch came exactly on time. The earliest such
        // start becomes the anchor: with a 10 ms period, arrivals 3, 12 and 25 give starts 3, 2
        // and 5, so the anchor is 2 and the deadlines are 12, 22 and 32.
        const double start = record.arrival_ms - half * period_ms;
        anchor = anchored ? std::min(anchor, start) : start;
        anchored = true;
        ++half;
    }
    half = 0;
    for (size_t i = 0; i < records.size(); ++i)
        if (!records[i].priming) deadlines[i] = anchor + static_cast<double>(++half) * period_ms;
    return deadlines;
}

}  // namespace

std::vector<double> SwitchIntervals(const std::vector<SwitchRecord>& records) {
    std::vector<double> intervals;
    const SwitchRecord* last = nullptr;
    for (const SwitchRecord& record : records) {
        if (record.priming) continue;
        if (last) intervals.push_back(record.arrival_ms - last->arrival_ms);
        last = &record;
    }
    return intervals;
}

// Skips the first driver switch, which ends no interval, so that entry i here belongs to entry i
// of SwitchIntervals.
std::vector<double> SwitchIntervalEnds(const std::vector<SwitchRecord>& records) {
    std::vector<double> ends;
    bool first = true;
    for (const SwitchRecord& record : records) {
        if (record.priming) continue;
        if (!first) ends.push_back(record.arrival_ms);
        first = false;
    }
    return ends;
}

std::vector<LateSwitch> LateSwitches(const std::vector<SwitchRecord>& records, double period_ms) {
    const std::vector<double> deadlines = Deadlines(records, period_ms);
    std::vector<LateSwitch> late;
    for (size_t i = 0; i < records.size(); ++i)
        if (!records[i].priming && records[i].done_ms > deadlines[i])
            late.push_back({i, records[i].arrival_ms, records[i].done_ms - deadlines[i]});
    return late;
}

std::string SwitchCsv(const std::vector<SwitchRecord>& records, double period_ms) {
    const std::vector<double> deadlines = Deadlines(records, period_ms);
    std::string csv = "switch,sample_position,time_stamp_ns,arrival_ms,interval_ms,slack_ms\n";
    const SwitchRecord* last = nullptr;
    for (size_t i = 0; i < records.size(); ++i) {
        const SwitchRecord& record = records[i];
        char line[160];
        int length = snprintf(line, sizeof line, "%u,%llu,%llu,%.4f,", static_cast<unsigned>(i),
                              static_cast<unsigned long long>(record.position),
                              static_cast<unsigned long long>(record.stamp_ns), record.arrival_ms);
        if (!record.priming && last)
            length += snprintf(line + length, sizeof line - length, "%.4f", record.arrival_ms - last->arrival_ms);
        // Written even when no interval was, so that each row keeps six fields.
        line[length++] = ',';
        if (!record.priming)
            length += snprintf(line + length, sizeof line - length, "%.4f", deadlines[i] - record.done_ms);
        line[length++] = '\n';
        csv.append(line, static_cast<size_t>(length));
        if (!record.priming) last = &record;
    }
    return csv;
}
