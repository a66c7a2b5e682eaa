// The smallest buffer size that streams the whole trial without a missed deadline in most of
// its trials, at real-time pacing with every channel of the default simulated codec. Sizes are
// tried upward from the minimum, a quarter larger each time. A trial is judged as the demo
// judges its run, every switch from the first: clean when the simulated codec counts no missed
// deadline and the host's records of its callbacks show none either. It ends at the codec's
// first miss; the records then say which switch was late and by how much. The sizes' targets
// hold for 60-second trials: a --quick run reports them unjudged. The switch intervals of the size
// the search ends on are kept for the picture.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_host.h"
#include "bench/figure_sheet.h"
#include "bench/measurements.h"
#include "bench/wakeup_probe.h"
#include "host/percentiles.h"
#include "sim/twhdsim.h"

namespace {

constexpr int kTrials = 3;
constexpr Target kCleanTrials = {Target::kAtLeast, 2};
// The first switches meet whatever the stream has not used yet (a fresh page, a first
// allocation): a short trial sees them as a long one does, so they are judged in every run.
constexpr size_t kFirstSwitches = 10;
constexpr Target kEarlyMisses = {Target::kAtMost, 0};
const char kMeasurement[] = "smallest buffer";

uint64_t MissedDeadlines() {
    TwSimCounters counters = {};
    TwSimGetCounters(&counters);
    return counters.missed_deadlines;
}

struct Trial {
    bool ran = false;
    bool clean = false;
    double streamed_s = 0;
    uint64_t counted = 0;          // missed deadlines the simulated codec counted
    std::vector<LateSwitch> late;  // the switches the host saw late, as the demo sees them
    double start_ms = 0;           // when the kernel stream started, on the records' clock
    std::vector<double> intervals_ms;
    std::vector<double> delays_ms;  // of each callback's entry after its half's end
};

// The driver's thread's switch number (from 1) of a record: the two priming calls come first.
size_t SwitchNumber(const LateSwitch& late) { return late.number - 1; }

// Each callback's entry after its half's end, against the codec's own schedule: start sends
// the kernel driver's start request between its two priming calls, and the codec's halves end
// one period apart from that request; the second priming call's entry comes just after it.
void ReadDelays(const std::vector<SwitchRecord>& records, double period_ms, Trial* trial) {
    if (records.size() < 2 || !records[0].priming || !records[1].priming) return;
    trial->start_ms = records[1].arrival_ms;
    for (size_t i = 2; i < records.size(); ++i)
        trial->delays_ms.push_back(records[i].arrival_ms - trial->start_ms - static_cast<double>(i - 1) * period_ms);
}

Trial RunTrial(AsioTwHda* driver, long inputs, long outputs, long buffer_size, double seconds) {
    Trial trial;
    const double period_ms = 1000.0 * buffer_size / kBenchRate;
    BenchHost host;
    const size_t switches = static_cast<size_t>(1000 * seconds / period_ms) + 64;
    if (!host.Prepare(driver, inputs, outputs, buffer_size, 4 * static_cast<size_t>(buffer_size), switches))
        return trial;
    const uint64_t missed_before = MissedDeadlines();
    const DWORD begin = GetTickCount();
    if (driver->start() == ASE_OK) {
        do {
            Sleep(50);
            trial.streamed_s = (GetTickCount() - begin) / 1000.0;
        } while (MissedDeadlines() == missed_before && trial.streamed_s < seconds);
        driver->stop();
        trial.ran = host.driver_switches.load(std::memory_order_acquire) > 0;
        trial.counted = MissedDeadlines() - missed_before;
    }
    host.Dispose(driver);
    trial.late = LateSwitches(host.records, period_ms);
    trial.clean = trial.ran && trial.counted == 0 && trial.late.empty();
    trial.intervals_ms = SwitchIntervals(host.records);
    ReadDelays(host.records, period_ms, &trial);
    return trial;
}

bool MissesEarly(const Trial& trial) { return !trial.late.empty() && SwitchNumber(trial.late.front()) <= kFirstSwitches; }

// A quarter larger, in whole granules.
long NextSize(long size, long granularity) {
    const long granule = std::max(granularity, 1L);
    return size + std::max(granule, size / 4 / granule * granule);
}

// Judges the figure, or in a --quick run only records it beside its target; says whether the
// value keeps the target either way, for the search to go on.
bool Judge(bool quick, const std::string& row, const char* figure, double value, const char* unit,
           const Target& target) {
    if (!quick) return AddJudgedFigure(kMeasurement, row, figure, value, unit, target);
    AddUnjudgedFigure(kMeasurement, row, figure, value, unit, target);
    return Meets(value, target);
}

const char* Verdict(bool quick, bool meets) { return quick ? "not judged (--quick)" : VerdictWord(meets); }

void ReportTrial(const std::string& size_row, int number, const Trial& trial) {
    const std::string row = size_row + ", trial " + std::to_string(number);
    AddFigure(kMeasurement, row, "clean", trial.clean ? 1 : 0, "");
    AddFigure(kMeasurement, row, "streamed", trial.streamed_s, "s");
    AddFigure(kMeasurement, row, "missed deadlines counted by the codec", static_cast<double>(trial.counted), "");
    AddFigure(kMeasurement, row, "missed deadlines seen by the host", static_cast<double>(trial.late.size()), "");
    if (trial.clean) {
        printf("      trial %d: clean, %.1f s\n", number, trial.streamed_s);
    } else if (!trial.late.empty()) {
        const LateSwitch& first = trial.late.front();
        const double at_s = (first.at_ms - trial.start_ms) / 1000;
        AddFigure(kMeasurement, row, "first miss at switch", static_cast<double>(SwitchNumber(first)), "");
        AddFigure(kMeasurement, row, "first miss at", at_s, "s");
        AddFigure(kMeasurement, row, "first miss late by", first.late_ms, "ms");
        printf("      trial %d: first missed deadline at switch %u (%.3f s), its callback returned %.3f ms late\n",
               number, static_cast<unsigned>(SwitchNumber(first)), at_s, first.late_ms);
    } else {
        printf("      trial %d: a missed deadline within %.2f s that no callback's return shows: the time was\n"
               "               lost before the first wait, or after a callback returned\n",
               number, trial.streamed_s);
    }
}

// Runs the trials of one size, reports them and keeps their switch intervals in `picture`;
// false when a stream did not run.
bool TrySize(AsioTwHda* driver, long inputs, long outputs, long size, double seconds, bool quick, bool* passes,
             SessionPicture* picture) {
    char size_row[96];
    snprintf(size_row, sizeof size_row, "%ld samples, %ld of %ld inputs and %ld of %ld outputs active", size, inputs,
             inputs, outputs, outputs);
    const double period_ms = 1000.0 * size / kBenchRate;
    WakeupProbe probe;
    if (!probe.Start(period_ms, kTrials * (seconds + 1))) {
        printf("  the wake-up probe's thread could not be started\n");
        return false;
    }
    std::vector<Trial> trials;
    for (int number = 1; number <= kTrials; ++number) {
        trials.push_back(RunTrial(driver, inputs, outputs, size, seconds));
        if (!trials.back().ran) {
            printf("  %ld samples: the stream did not run\n", size);
            return false;
        }
    }
    const WakeupFigures machine = probe.Stop();
    const long clean = std::count_if(trials.begin(), trials.end(), [](const Trial& trial) { return trial.clean; });
    const long early = std::count_if(trials.begin(), trials.end(), MissesEarly);
    *passes = Judge(quick, size_row, "clean trials (of 3)", clean, "trials", kCleanTrials);
    const bool early_meets =
        AddJudgedFigure(kMeasurement, size_row, "trials missing in the first ten switches", early, "trials", kEarlyMisses);
    printf("  %5ld samples (%5.2f ms): %ld of %d trials clean: %s; %ld with a miss in the first %u switches: %s\n",
           size, period_ms, clean, kTrials, Verdict(quick, *passes), early, static_cast<unsigned>(kFirstSwitches),
           VerdictWord(early_meets));
    std::vector<double> delays_ms;
    for (const Trial& trial : trials) delays_ms.insert(delays_ms.end(), trial.delays_ms.begin(), trial.delays_ms.end());
    const Spread delay = SpreadOf(delays_ms);
    AddFigure(kMeasurement, size_row, "callback delay median", delay.median, "ms");
    AddFigure(kMeasurement, size_row, "callback delay p99", delay.p99, "ms");
    AddFigure(kMeasurement, size_row, "callback delay max", delay.max, "ms");
    printf("      callbacks began after their half's end by %.3f ms (median), %.3f (p99), %.3f (max): the\n"
           "      codec's wake-up and the driver's work before the callback\n",
           delay.median, delay.p99, delay.max);
    for (int number = 1; number <= kTrials; ++number) ReportTrial(size_row, number, trials[number - 1]);
    double streamed_s = 0;
    for (const Trial& trial : trials) streamed_s += trial.streamed_s;
    AddFigure(kMeasurement, size_row, "machine alone stalls", machine.stalls, "");
    AddFigure(kMeasurement, size_row, "machine alone seconds", machine.seconds, "s");
    AddFigure(kMeasurement, size_row, "machine alone lateness p99", machine.lateness_ms.p99, "ms");
    AddFigure(kMeasurement, size_row, "machine alone lateness max", machine.lateness_ms.max, "ms");
    printf("      trials with a missed deadline: %ld in %.1f s; the machine alone (a thread at the same priority\n"
           "      sleeping to the same schedule beside them): %ld wake-ups more than a period late in %.1f s,\n"
           "      its wake-ups late by %.3f ms (median), %.3f (p99), %.3f (max)\n",
           kTrials - clean, streamed_s, machine.stalls, machine.seconds, machine.lateness_ms.median,
           machine.lateness_ms.p99, machine.lateness_ms.max);
    char title[160];
    snprintf(title, sizeof title, "asiobench: %ld samples at %.0f Hz, %ld inputs and %ld outputs, %d trials of %.0f s",
             size, kBenchRate, inputs, outputs, kTrials, seconds);
    *picture = SessionPicture();
    picture->title = title;
    picture->period_ms = period_ms;
    picture->rate = kBenchRate;
    picture->half_samples = size;
    for (const Trial& trial : trials)
        picture->intervals_ms.insert(picture->intervals_ms.end(), trial.intervals_ms.begin(), trial.intervals_ms.end());
    picture->note = std::to_string(clean) + " of " + std::to_string(kTrials) +
                    " trials without a missed deadline (each ends at its first miss): " + Verdict(quick, *passes);
    return true;
}

}  // namespace

bool FindSmallestBuffer(bool quick, SessionPicture* picture) {
    const double seconds = quick ? 3 : 60;
    TwSimReset();
    TwSimSetPacing(TWSIM_PACING_REALTIME);
    AsioTwHda* driver = OpenBenchDriver();
    if (!driver) return false;
    long inputs = 0, outputs = 0, minimum = 0, maximum = 0, granularity = 0;
    bool ok = driver->setSampleRate(kBenchRate) == ASE_OK;
    driver->getChannels(&inputs, &outputs);
    driver->getBufferSize(&minimum, &maximum, nullptr, &granularity);
    printf("\nSmallest buffer streaming %.0f s with no missed deadline in at least %.0f of %d trials (%.0f Hz,\n"
           "real-time pacing)\n",
           seconds, kCleanTrials.limit, kTrials, kBenchRate);
    printf("  A row is one buffer size with every channel of the default codec active (%ld inputs, %ld outputs),\n"
           "  tried upward from the minimum, a quarter larger each time. A trial is judged as the demo judges\n"
           "  its run, every switch from the first: clean when neither the simulated codec nor the host's\n"
           "  records of its callbacks show a missed deadline; it ends at the first one. Targets: the\n"
           "  minimum, %ld samples, and no trial missing in its first %u switches.%s\n",
           inputs, outputs, minimum, static_cast<unsigned>(kFirstSwitches),
           quick ? "\n  (--quick: trials of 3 s, so the sizes and the smallest are not judged: their targets hold\n"
                   "  for 60-s trials; the first switches are judged)"
                 : "");
    long found = 0;
    for (long size = minimum; ok && !found && size <= maximum; size = NextSize(size, granularity)) {
        bool passes = false;
        ok = TrySize(driver, inputs, outputs, size, seconds, quick, &passes, picture);
        if (passes) found = size;
    }
    driver->Release();
    if (!ok) return false;
    // No size at all is as far from the target as can be.
    const bool meets = Judge(quick, "the search", "smallest size", found ? found : HUGE_VAL, "samples",
                             {Target::kAtMost, static_cast<double>(minimum)});
    if (found) {
        printf("  smallest: %ld samples (%.2f ms): %s\n", found, 1000.0 * found / kBenchRate, Verdict(quick, meets));
    } else {
        printf("  no size up to the maximum streamed without a missed deadline: %s\n", Verdict(quick, meets));
    }
    return true;
}
