// The smallest buffer size that streams for the whole trial without a missed deadline, at
// real-time pacing with every channel of the default simulated codec. Sizes are tried upward
// from the minimum, a quarter larger each time; a trial ends at its first missed deadline.
#include <algorithm>
#include <cstdio>

#include "bench/bench_host.h"
#include "bench/measurements.h"
#include "sim/twhdsim.h"

namespace {

uint64_t MissedDeadlines() {
    TwSimCounters counters = {};
    TwSimGetCounters(&counters);
    return counters.missed_deadlines;
}

// Seconds streamed before the first missed deadline, or `seconds` when there was none;
// negative when the stream did not run.
double Trial(AsioTwHda* driver, long inputs, long outputs, long buffer_size, double seconds) {
    BenchHost host;
    if (!host.Prepare(driver, inputs, outputs, buffer_size, 4 * static_cast<size_t>(buffer_size))) return -1;
    const uint64_t missed_before = MissedDeadlines();
    const DWORD begin = GetTickCount();
    double streamed = -1;
    if (driver->start() == ASE_OK) {
        for (;;) {
            Sleep(50);
            streamed = (GetTickCount() - begin) / 1000.0;
            if (MissedDeadlines() != missed_before || streamed >= seconds) break;
        }
        driver->stop();
        if (host.driver_switches == 0) streamed = -1;
        else if (MissedDeadlines() == missed_before) streamed = seconds;
    }
    host.Dispose(driver);
    return streamed;
}

// A quarter larger, in whole granules.
long NextSize(long size, long granularity) {
    const long granule = std::max(granularity, 1L);
    return size + std::max(granule, size / 4 / granule * granule);
}

}  // namespace

bool FindSmallestBuffer(bool quick) {
    const double seconds = quick ? 2 : 60;
    TwSimReset();
    TwSimSetPacing(TWSIM_PACING_REALTIME);
    AsioTwHda* driver = OpenBenchDriver();
    if (!driver) return false;
    long inputs = 0, outputs = 0, minimum = 0, maximum = 0, granularity = 0;
    bool ok = driver->setSampleRate(kBenchRate) == ASE_OK;
    driver->getChannels(&inputs, &outputs);
    driver->getBufferSize(&minimum, &maximum, nullptr, &granularity);
    printf("\nSmallest buffer streaming %.0f s with no missed deadline (%.0f Hz, %ld inputs, %ld outputs)\n", seconds,
           kBenchRate, inputs, outputs);
    long found = 0;
    for (long size = minimum; ok && !found && size <= maximum;) {
        const double streamed = Trial(driver, inputs, outputs, size, seconds);
        if (streamed < 0) {
            ok = false;
        } else if (streamed >= seconds) {
            printf("  %5ld samples (%6.2f ms): no missed deadline\n", size, 1000.0 * size / kBenchRate);
            found = size;
        } else {
            printf("  %5ld samples (%6.2f ms): missed a deadline after %.2f s\n", size, 1000.0 * size / kBenchRate,
                   streamed);
            size = NextSize(size, granularity);
        }
    }
    driver->Release();
    if (found) printf("  smallest: %ld samples (%.2f ms)\n", found, 1000.0 * found / kBenchRate);
    else printf("  no size up to the maximum streamed without a missed deadline\n");
    return ok && found;
}
