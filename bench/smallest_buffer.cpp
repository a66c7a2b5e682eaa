// The smallest buffer size that streams the whole trial without a missed deadline in most of
// its trials, at real-time pacing with every channel of the default simulated codec. Sizes are
// tried upward from the minimum, a quarter larger each time. A trial ends at its first missed
// deadline, which the simulated codec counts; the host's records of its callbacks then say
// when it came and how late it was. The switch intervals of the size the search ends on are
// drawn for a browser.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_host.h"
#include "bench/figure_sheet.h"
#include "bench/measurements.h"
#include "bench/result_files.h"
#include "bench/wakeup_probe.h"
#include "host/percentiles.h"
#include "host/svg_report.h"
#include "sim/twhdsim.h"

namespace {

constexpr int kTrials = 3;
constexpr Target kCleanTrials = {Target::kAtLeast, 2};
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
    bool miss_placed = false;  // the callbacks' times show which switch was late
    double miss_at_s = 0;      // when the late switch's callback began, from the kernel stream's start
    double late_ms = 0;        // how long after the next half was due it returned
    std::vector<double> intervals_ms;
    std::vector<double> delays_ms;  // of each callback's entry after its half's end
};

// The driver thread's switches against the codec's own schedule: start sends the kernel
// driver's start request between its two priming calls, and the codec's halves end one period
// apart from that request. The second priming call's entry comes just after the request, so a
// switch late against it is late for certain. (The host tool's LateSwitches cannot see the
// start and anchors its schedule on the earliest switch, which forgives the least delay of a
// callback after its half's end: a tenth of a millisecond or more here.) Sets each callback's
// delay and, when one returned after the next half was due, the first miss.
void ReadSchedule(const std::vector<SwitchRecord>& records, double period_ms, Trial* trial) {
    if (records.size() < 2 || !records[0].priming || !records[1].priming) return;
    const double start_ms = records[1].arrival_ms;
    long half = 0;
    for (size_t i = 2; i < records.size(); ++i, ++half) {
        const SwitchRecord& record = records[i];
        trial->delays_ms.push_back(record.arrival_ms - start_ms - static_cast<double>(half + 1) * period_ms);
        const double deadline_ms = start_ms + static_cast<double>(half + 2) * period_ms;
        if (trial->miss_placed || trial->clean || record.done_ms <= deadline_ms) continue;
        trial->miss_placed = true;
        trial->miss_at_s = (record.arrival_ms - start_ms) / 1000;
        trial->late_ms = record.done_ms - deadline_ms;
    }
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
        trial.ran = host.driver_switches > 0;
        trial.clean = MissedDeadlines() == missed_before;
    }
    host.Dispose(driver);
    trial.intervals_ms = SwitchIntervals(host.records);
    ReadSchedule(host.records, period_ms, &trial);
    return trial;
}

// A quarter larger, in whole granules.
long NextSize(long size, long granularity) {
    const long granule = std::max(granularity, 1L);
    return size + std::max(granule, size / 4 / granule * granule);
}

void ReportTrial(const std::string& size_row, int number, const Trial& trial) {
    const std::string row = size_row + ", trial " + std::to_string(number);
    AddFigure(kMeasurement, row, "clean", trial.clean ? 1 : 0, "");
    AddFigure(kMeasurement, row, "streamed", trial.streamed_s, "s");
    if (trial.clean) {
        printf("      trial %d: clean, %.1f s\n", number, trial.streamed_s);
    } else if (trial.miss_placed) {
        AddFigure(kMeasurement, row, "first miss at", trial.miss_at_s, "s");
        AddFigure(kMeasurement, row, "first miss late by", trial.late_ms, "ms");
        printf("      trial %d: first missed deadline at %.3f s, its callback returned %.3f ms late\n", number,
               trial.miss_at_s, trial.late_ms);
    } else {
        printf("      trial %d: a missed deadline within %.2f s that no callback's return shows: the time was\n"
               "               lost before the first wait, or after a callback returned\n",
               number, trial.streamed_s);
    }
}

// Runs the trials of one size, reports them and draws their switch intervals into `picture`;
// false when a stream did not run.
bool TrySize(AsioTwHda* driver, long inputs, long outputs, long size, double seconds, bool* passes,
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
    *passes = AddJudgedFigure(kMeasurement, size_row, "clean trials", clean, "of 3", kCleanTrials);
    printf("  %5ld samples (%5.2f ms): %ld of %d trials clean: %s\n", size, 1000.0 * size / kBenchRate, clean,
           kTrials, VerdictWord(*passes));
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
    printf("      missed deadlines: the trials %ld in %.1f s; the machine alone (a thread at the same priority\n"
           "      sleeping to the same schedule beside them) %ld wake-ups more than a period late in %.1f s,\n"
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
                    " trials without a missed deadline; each ends at its first miss";
    return true;
}

}  // namespace

bool FindSmallestBuffer(bool quick) {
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
           "  tried upward from the minimum, a quarter larger each time. A trial is clean when the simulated\n"
           "  codec counts no missed deadline; it ends at the first one. Target: the minimum, %ld samples.%s\n",
           inputs, outputs, minimum,
           quick ? "\n  (--quick: trials of 3 s, not the 60 s that the target is judged on)" : "");
    SessionPicture picture;  // of the size the search ends on
    long found = 0;
    for (long size = minimum; ok && !found && size <= maximum; size = NextSize(size, granularity)) {
        bool passes = false;
        ok = TrySize(driver, inputs, outputs, size, seconds, &passes, &picture);
        if (passes) found = size;
    }
    driver->Release();
    if (!ok) return false;
    // No size at all is as far from the target as can be.
    const bool meets = AddJudgedFigure(kMeasurement, "the search", "smallest size", found ? found : HUGE_VAL,
                                       "samples", {Target::kAtMost, static_cast<double>(minimum)});
    if (found) {
        printf("  smallest: %ld samples (%.2f ms): %s\n", found, 1000.0 * found / kBenchRate, VerdictWord(meets));
    } else {
        printf("  no size up to the maximum streamed without a missed deadline: misses\n");
    }
    return WriteResultFile("asiobench.svg", RenderSvg(picture));
}
