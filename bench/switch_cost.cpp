// The kernel driver's view of each pass of the callback thread (the simulated codec times it
// from a wait's completion to the next request on the handle), less the host callback's own
// duration in the same pass. Waits complete at once (fast pacing), so the passes follow one
// another with no idle time between them.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/bench_host.h"
#include "bench/measurements.h"
#include "host/percentiles.h"
#include "sim/twhdsim.h"

namespace {

const long kChannelCounts[] = {2, 8, 32};

bool MeasureOne(AsioTwHda* driver, long channels, long buffer_size, LONG switches) {
    BenchHost host;
    if (!host.Prepare(driver, channels, channels, buffer_size, 4 * static_cast<size_t>(buffer_size))) return false;
    std::vector<uint64_t> turnarounds(switches + 1024);
    TwSimReadTurnarounds(turnarounds.data(), static_cast<int>(turnarounds.size()));  // forget older ones
    const bool started = driver->start() == ASE_OK;
    const bool switched = started && host.WaitForSwitches(switches, 60000);
    if (started) driver->stop();
    const int count = TwSimReadTurnarounds(turnarounds.data(), static_cast<int>(turnarounds.size()));
    host.Dispose(driver);
    if (!switched) {
        printf("  %2ld ch, %5ld samples: the stream did not run\n", channels, buffer_size);
        return false;
    }
    // Wait n's turnaround holds the driver's thread switch n; the last wait may have been
    // ended by stop, without a switch, so it is left out.
    const size_t pairs = std::min<size_t>(count, host.callback_ns.size());
    std::vector<double> cost_us;
    for (size_t i = 0; i + 1 < pairs; ++i)
        cost_us.push_back((static_cast<double>(turnarounds[i]) - host.callback_ns[i]) / 1000.0);
    const Spread cost = SpreadOf(cost_us);
    const Spread callback = SpreadOf(host.callback_ns);
    printf("  %2ld each way     %6ld samples %10.2f %10.2f %13.2f %9u\n", channels, buffer_size, cost.median,
           cost.p99, callback.median / 1000.0, static_cast<unsigned>(cost_us.size()));
    return true;
}

}  // namespace

bool MeasureSwitchCost(bool quick) {
    TwSimReset();
    const TwSimCodec codec = {32, 32, 0x7E0, 1};
    TwSimSetCodec(&codec);
    TwSimSetPacing(TWSIM_PACING_FAST);
    AsioTwHda* driver = OpenBenchDriver();
    if (!driver) return false;
    bool ok = driver->setSampleRate(kBenchRate) == ASE_OK;
    long minimum = 0, preferred = 0;
    driver->getBufferSize(&minimum, nullptr, &preferred, nullptr);
    const LONG switches = quick ? 200 : 5000;

    printf("Driver cost per buffer switch (PCM, %.0f Hz; wait completed to next wait, less the host callback)\n",
           kBenchRate);
    printf("  %-15s %14s %10s %10s %13s %9s\n", "channels", "buffer", "median us", "p99 us", "callback us",
           "switches");
    for (long channels : kChannelCounts)
        for (long size : {minimum, preferred}) ok = MeasureOne(driver, channels, size, switches) && ok;
    driver->Release();
    return ok;
}
