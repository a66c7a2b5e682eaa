// The driver's cost per buffer switch beside its floor. The simulated kernel driver times each
// pass of the driver's callback thread from a wait's completion to the next request on the
// handle; the host callback's own duration in that pass is taken off. The floor is timed the
// same way on a kernel stream of the bench's own: what every pass must do (the driver's per-pass
// synchronisation around the same wait, and the half's audio moved by the driver's copies),
// that synchronisation alone, and the wait alone. The copies have their own targets against
// memcpy; the floor holds them so that driver/floor judges the rest of the pass. Waits complete
// at once (fast pacing), so the passes follow one another with no idle time between them.
#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "bench/bench_host.h"
#include "bench/figure_sheet.h"
#include "bench/measurements.h"
#include "bench/switch_floor.h"
#include "host/percentiles.h"
#include "sim/twhdsim.h"

namespace {

const long kChannelCounts[] = {2, 8, 32};
constexpr uint32_t kHardwareChannels = 32;
constexpr Target kFloorRatio = {Target::kAtMost, 1.5};
constexpr Target kPeriodShare = {Target::kAtMost, 2.0};  // percent, at the minimum buffer size
const char kMeasurement[] = "switch cost";
// Each row is measured in rounds, the driver and its floors back to back in each, and judged by
// the median of the rounds' ratios: a floor of a few of the codec's clock ticks moves by a tick
// between streams, and a round that met a busy moment or the processor at another clock weighs
// no more than any other. A short run measures as much as a full one: it takes seconds.
constexpr int kRounds = 7;
constexpr LONG kPassesPerRound = 1000;

uint32_t FirstChannels(long count) { return count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1; }

// The typical pass: the mean of the middle half of the values. The simulated codec's clock
// ticks in tenths of a microsecond, as coarse as the floor itself; a median keeps that
// quantum, a mean of many passes resolves below it, and the middle half leaves out the
// preempted passes that the 99th percentile shows.
double MiddleMean(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t first = values.size() / 4, last = values.size() - values.size() / 4;
    double sum = 0;
    for (size_t i = first; i < last; ++i) sum += values[i];
    return sum / static_cast<double>(last - first);
}

struct Figures {
    double mid_us;
    double p99_us;
};

Figures FiguresOf(const std::vector<double>& ns) { return {MiddleMean(ns) / 1000, SpreadOf(ns).p99 / 1000}; }

// The driver's cost of each of `switches` passes in ns, or empty with the reason printed.
std::vector<double> DriverCost(AsioTwHda* driver, long channels, long buffer_size, LONG switches) {
    // One switch more than those measured, so that a wait follows each of them: the last wait
    // may be ended by stop, without a switch.
    const LONG streamed = switches + 1;
    BenchHost host;
    if (!host.Prepare(driver, channels, channels, buffer_size, 4 * static_cast<size_t>(buffer_size),
                      static_cast<size_t>(streamed)))
        return {};
    ReadTurnarounds();  // older ones are not this stream's
    const bool started = driver->start() == ASE_OK;
    const bool switched = started && host.WaitForSwitches(streamed, 60000);
    if (started) driver->stop();
    const std::vector<double> turnarounds = ReadTurnarounds();
    host.Dispose(driver);
    if (!switched) {
        printf("  %ld channels, %ld samples: the stream did not run\n", channels, buffer_size);
        return {};
    }
    // Wait n's turnaround holds the driver's thread switch n.
    const std::vector<double> callbacks = CallbackNanoseconds(host.records);
    const size_t measured = std::min({turnarounds.size(), callbacks.size(), static_cast<size_t>(switches)});
    std::vector<double> cost;
    for (size_t i = 0; i < measured; ++i) cost.push_back(turnarounds[i] - callbacks[i]);
    return cost;
}

void AddFigures(const std::string& row, const char* what, const Figures& figures) {
    AddFigure(kMeasurement, row, std::string(what) + " mid", figures.mid_us, "us");
    AddFigure(kMeasurement, row, std::string(what) + " p99", figures.p99_us, "us");
}

// One row: N active channels each way at one buffer size, and every pass its rounds measured.
struct Row {
    long channels;
    long buffer_size;
    bool minimum;
    std::vector<double> cost, floor, sync, request;  // ns
    std::vector<double> ratios;                      // of each round's mids
};

void Append(const std::vector<double>& round, std::vector<double>* all) {
    all->insert(all->end(), round.begin(), round.end());
}

// One round of the row: the driver and its floors back to back.
bool MeasureRound(AsioTwHda* driver, Row* row) {
    const uint32_t mask = FirstChannels(row->channels);
    const uint32_t rate = static_cast<uint32_t>(kBenchRate);
    const long size = row->buffer_size;
    const std::vector<double> cost = DriverCost(driver, row->channels, size, kPassesPerRound);
    const std::vector<double> floor = MeasureFloor(FloorLoop::kPass, rate, mask, mask, size, kPassesPerRound);
    const std::vector<double> sync = MeasureFloor(FloorLoop::kSynchronised, rate, mask, mask, size, kPassesPerRound);
    const std::vector<double> request = MeasureFloor(FloorLoop::kRequestOnly, rate, mask, mask, size, kPassesPerRound);
    if (cost.empty() || floor.empty() || sync.empty() || request.empty()) return false;
    row->ratios.push_back(MiddleMean(cost) / MiddleMean(floor));
    Append(cost, &row->cost);
    Append(floor, &row->floor);
    Append(sync, &row->sync);
    Append(request, &row->request);
    return true;
}

void ReportRow(const Row& measured) {
    const long channels = measured.channels, buffer_size = measured.buffer_size;
    char row[96];
    snprintf(row, sizeof row, "%ld active of %u hardware channels each way, %ld samples", channels,
             kHardwareChannels, buffer_size);
    const Figures driver_us = FiguresOf(measured.cost), floor_us = FiguresOf(measured.floor),
                  sync_us = FiguresOf(measured.sync), request_us = FiguresOf(measured.request);
    AddFigures(row, "driver", driver_us);
    AddFigures(row, "floor", floor_us);
    AddFigures(row, "sync", sync_us);
    AddFigures(row, "request", request_us);
    AddFigure(kMeasurement, row, "passes", static_cast<double>(measured.cost.size()), "");
    const double ratio = SpreadOf(measured.ratios).median;
    const bool ratio_meets = AddJudgedFigure(kMeasurement, row, "driver/floor", ratio, "x", kFloorRatio);
    AddFigure(kMeasurement, row, "driver/sync", driver_us.mid_us / sync_us.mid_us, "x");
    const double period_us = 1e6 * buffer_size / kBenchRate;
    const double share = 100 * driver_us.p99_us / period_us;
    // The share is judged at the minimum size only, where the period is shortest.
    const char* share_verdict = "no target";
    if (measured.minimum) {
        const bool meets = AddJudgedFigure(kMeasurement, row, "driver p99 of period", share, "%", kPeriodShare);
        share_verdict = VerdictWord(meets);
    } else {
        AddFigure(kMeasurement, row, "driver p99 of period", share, "%");
    }
    printf("  %2ld of %u, %5ld samples %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f %-6s %6.3f %% %s\n",
           channels, kHardwareChannels, buffer_size, driver_us.mid_us, driver_us.p99_us, floor_us.mid_us,
           floor_us.p99_us, sync_us.mid_us, sync_us.p99_us, request_us.mid_us, request_us.p99_us, ratio,
           VerdictWord(ratio_meets), share, share_verdict);
}

}  // namespace

bool MeasureSwitchCost() {
    TwSimReset();
    const TwSimCodec codec = {kHardwareChannels, kHardwareChannels, 0x7E0, 1};
    TwSimSetCodec(&codec);
    TwSimSetPacing(TWSIM_PACING_FAST);
    AsioTwHda* driver = OpenBenchDriver();
    if (!driver) return false;
    bool ok = driver->setSampleRate(kBenchRate) == ASE_OK;
    long minimum = 0, preferred = 0;
    driver->getBufferSize(&minimum, nullptr, &preferred, nullptr);

    printf("Driver cost per buffer switch against its floor (PCM, %.0f Hz, waits completing at once, "
           "%d rounds of %ld passes each)\n",
           kBenchRate, kRounds, static_cast<long>(kPassesPerRound));
    printf("  A row is N active of the %u hardware channels each way at one buffer size: %ld samples is the\n"
           "  minimum (%.2f ms), %ld the preferred (%.2f ms). Times in us from a wait's completion to the\n"
           "  next wait; mid is the mean of the middle half of all rounds' passes, p99 the 99th percentile:\n"
           "    driver   the driver's callback thread, less the host callback's own time\n"
           "    floor    what every pass must do, with no other driver logic: the driver's per-pass\n"
           "             synchronisation around the same wait on a kernel stream of its own, and the half's\n"
           "             audio moved by the driver's copies (judged against memcpy below)\n"
           "    sync     that synchronisation alone (stream gate, restart lock, state read) around the wait\n"
           "    request  the wait alone, back to back\n"
           "  driver/floor is the median of the rounds' ratios of mids, each round measuring the driver and\n"
           "  its floors back to back. Targets: driver/floor <= %.1f at every size; the driver's 99th\n"
           "  percentile <= %.0f %% of the period at the minimum size.\n",
           kHardwareChannels, minimum, 1000.0 * minimum / kBenchRate, preferred, 1000.0 * preferred / kBenchRate,
           kFloorRatio.limit, kPeriodShare.limit);
    printf("  %-23s %-15s %-15s %-15s %-15s %-14s %s\n", "", "driver", "floor", "sync", "request", "driver/floor",
           "driver p99");
    printf("  %-23s %7s %7s %7s %7s %7s %7s %7s %7s %-14s %s\n", "active, buffer", "mid", "p99", "mid", "p99", "mid",
           "p99", "mid", "p99", "(median)", "of period");
    std::vector<Row> rows;
    for (long channels : kChannelCounts)
        for (long size : {minimum, preferred}) rows.push_back({channels, size, size == minimum, {}, {}, {}, {}, {}});
    // Round by round over all rows, so that each row's rounds are spread over the whole
    // measurement, the process's first moments included in one round only.
    for (int round = 0; ok && round < kRounds; ++round)
        for (Row& row : rows) ok = ok && MeasureRound(driver, &row);
    if (ok)
        for (const Row& row : rows) ReportRow(row);
    driver->Release();
    return ok;
}
