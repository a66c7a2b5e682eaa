// CopyInputs and CopyOutputs called directly on a prepared driver, against memcpy of the same
// number of bytes between two blocks: how much the interleaving costs over a plain copy.
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/bench_host.h"
#include "bench/measurements.h"
#include "sim/twhdsim.h"

namespace {

const long kChannelCounts[] = {2, 8, 32};

// Seconds per call of `work`, over enough calls to fill about `budget` seconds.
template <typename Work>
double SecondsPerCall(Work work, double budget) {
    LARGE_INTEGER frequency, begin, now;
    QueryPerformanceFrequency(&frequency);
    long calls = 0;
    QueryPerformanceCounter(&begin);
    do {
        for (int i = 0; i < 16; ++i) work();
        calls += 16;
        QueryPerformanceCounter(&now);
    } while (static_cast<double>(now.QuadPart - begin.QuadPart) < budget * static_cast<double>(frequency.QuadPart));
    return static_cast<double>(now.QuadPart - begin.QuadPart) / static_cast<double>(frequency.QuadPart) / calls;
}

bool MeasureOne(AsioTwHda* driver, bool dsd, long channels, long buffer_size, double budget) {
    const size_t half_bytes = dsd ? buffer_size / 8 : 4 * static_cast<size_t>(buffer_size);
    BenchHost host;
    if (!host.Prepare(driver, channels, channels, buffer_size, half_bytes)) return false;
    const size_t bytes = half_bytes * channels;
    std::vector<uint8_t> from(bytes, 1), to(bytes);
    const double in = SecondsPerCall([&] { driver->CopyInputs(); }, budget);
    const double out = SecondsPerCall([&] { driver->CopyOutputs(); }, budget);
    const double plain = SecondsPerCall(
        [&] {
            memcpy(to.data(), from.data(), bytes);
            ++from[0];
        },
        budget);
    host.Dispose(driver);
    const double mb = static_cast<double>(bytes) / 1e6;
    printf("  %-6s %5ld %13u %11.0f %11.0f %9.0f %7.2f %7.2f\n", dsd ? "DSD" : "PCM", channels,
           static_cast<unsigned>(bytes), mb / in, mb / out, mb / plain, in / plain, out / plain);
    return true;
}

bool MeasureFormat(bool dsd, double budget) {
    TwSimReset();
    const TwSimCodec codec = {32, 32, 0x7E0, 1};
    TwSimSetCodec(&codec);
    AsioTwHda* driver = OpenBenchDriver();
    if (!driver) return false;
    ASIOIoFormat format = {};
    format.FormatType = kASIODSDFormat;
    bool ok = !dsd || driver->future(kAsioSetIoFormat, &format) == ASE_SUCCESS;
    ok = ok && driver->setSampleRate(dsd ? kDsdRate : kBenchRate) == ASE_OK;
    long preferred = 0;
    driver->getBufferSize(nullptr, nullptr, &preferred, nullptr);
    for (long channels : kChannelCounts) ok = ok && MeasureOne(driver, dsd, channels, preferred, budget);
    driver->Release();
    return ok;
}

}  // namespace

bool MeasureCopyThroughput(bool quick) {
    const double budget = quick ? 0.02 : 0.3;
    printf("\nCopy throughput at the preferred buffer size, one half per call (MB/s; ratio = time against memcpy)\n");
    printf("  %-6s %-5s %13s %11s %11s %9s %7s %7s\n", "format", "chans", "bytes/call", "CopyInputs", "CopyOutputs",
           "memcpy", "in/mem", "out/mem");
    const bool pcm = MeasureFormat(false, budget);
    const bool dsd = MeasureFormat(true, budget);
    return pcm && dsd;
}
