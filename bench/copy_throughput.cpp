// CopyInputs and CopyOutputs called directly on a prepared driver, against memcpy of the same
// number of bytes between two blocks in the same run: how much the interleaving costs over a
// plain copy, row by row against the ratio each row must stay within.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_host.h"
#include "bench/figure_sheet.h"
#include "bench/measurements.h"
#include "sim/twhdsim.h"

namespace {

// One row: channels 0 .. active - 1 of each direction of a codec with `hardware` channels each way.
struct CopyCase {
    bool dsd;
    long active;
    long hardware;
    double target;  // the ratio both copies must stay within; 0 when the row has none
};

// What a row measured, at the preferred buffer size, one half per call.
struct CopyRow {
    CopyCase what;
    size_t bytes;  // per call: one half of every active channel
    double inputs_mb_s;
    double outputs_mb_s;
    double memcpy_mb_s;
    double inputs_ratio;  // time against memcpy of the same bytes
    double outputs_ratio;
    // Reading one word from each cache line that the half's active units occupy in the stream
    // buffer, against memcpy: roughly what the layout alone costs, whatever the copy does.
    double lines_ratio;
};

const CopyCase kCases[] = {
    {false, 32, 32, 2.5}, {false, 8, 8, 3.0}, {false, 8, 32, 3.0}, {false, 2, 32, 4.5}, {false, 2, 2, 0},
    {true, 32, 32, 5.5},  {true, 8, 8, 0},    {true, 8, 32, 0},    {true, 2, 32, 0},    {true, 2, 2, 0},
};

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

// Offsets (in words) of one word in each cache line that holds a unit of channels
// 0 .. active - 1 in `frames` frames of `frame_bytes` bytes from `base` on.
std::vector<size_t> OccupiedLines(const uint8_t* base, size_t frame_bytes, size_t active_bytes, uint32_t frames) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(base);
    std::vector<size_t> words;
    uintptr_t next = start;  // the first address not yet covered by a listed line
    for (uint32_t f = 0; f < frames; ++f) {
        const uintptr_t end = start + f * frame_bytes + active_bytes;
        for (uintptr_t at = std::max<uintptr_t>(next, start + f * frame_bytes); at < end; at = (at | 63) + 1)
            words.push_back((at - start) / 4);
        next = std::max(next, (end + 63) & ~uintptr_t{63});
    }
    return words;
}

// The fastest of many short rounds of each, taken in turns, so that other work on the machine
// weighs on all alike and on none of the figures kept.
void Measure(AsioTwHda* driver, const CopyCase& what, uint32_t frames, size_t unit_bytes, double budget,
             CopyRow* row) {
    const size_t bytes = frames * unit_bytes * what.active;
    std::vector<uint8_t> from(bytes, 1), to(bytes);
    // A block of the stream section's shape, from the same allocator as the driver's.
    const size_t frame_bytes = unit_bytes * what.hardware;
    uint8_t* const frames_block = static_cast<uint8_t*>(malloc(frame_bytes * frames));
    if (!frames_block) return;
    memset(frames_block, 0, frame_bytes * frames);
    const std::vector<size_t> lines = OccupiedLines(frames_block, frame_bytes, unit_bytes * what.active, frames);
    const uint32_t* const words = reinterpret_cast<const uint32_t*>(frames_block);
    volatile uint32_t sink = 0;

    const int rounds = 25;
    const double slice = budget / rounds / 4;
    double in = 1e9, out = 1e9, plain = 1e9, touch = 1e9;
    for (int round = 0; round < rounds; ++round) {
        in = std::min(in, SecondsPerCall([&] { driver->CopyInputs(); }, slice));
        out = std::min(out, SecondsPerCall([&] { driver->CopyOutputs(); }, slice));
        plain = std::min(plain, SecondsPerCall(
                                    [&] {
                                        memcpy(to.data(), from.data(), bytes);
                                        ++from[0];
                                    },
                                    slice));
        touch = std::min(touch, SecondsPerCall(
                                    [&] {
                                        uint32_t sum = 0;
                                        for (size_t word : lines) sum += words[word];
                                        sink = sum;
                                    },
                                    slice));
    }
    free(frames_block);
    const double mb = static_cast<double>(bytes) / 1e6;
    row->bytes = bytes;
    row->inputs_mb_s = mb / in;
    row->outputs_mb_s = mb / out;
    row->memcpy_mb_s = mb / plain;
    row->inputs_ratio = in / plain;
    row->outputs_ratio = out / plain;
    row->lines_ratio = touch / plain;
}

bool MeasureRow(const CopyCase& what, double budget, CopyRow* row) {
    row->what = what;
    TwSimReset();
    const TwSimCodec codec = {static_cast<uint32_t>(what.hardware), static_cast<uint32_t>(what.hardware), 0x7E0, 1};
    TwSimSetCodec(&codec);
    AsioTwHda* driver = OpenBenchDriver();
    if (!driver) return false;
    ASIOIoFormat format = {};
    format.FormatType = kASIODSDFormat;
    bool ok = !what.dsd || driver->future(kAsioSetIoFormat, &format) == ASE_SUCCESS;
    ok = ok && driver->setSampleRate(what.dsd ? kDsdRate : kBenchRate) == ASE_OK;
    long preferred = 0;
    driver->getBufferSize(nullptr, nullptr, &preferred, nullptr);
    // A unit is a 32-bit sample in PCM and a 16-bit word of 16 samples in DSD.
    const size_t unit_bytes = what.dsd ? 2 : 4;
    const uint32_t frames = static_cast<uint32_t>(what.dsd ? preferred / 16 : preferred);
    BenchHost host;
    ok = ok && host.Prepare(driver, what.active, what.active, preferred, frames * unit_bytes);
    if (ok) {
        Measure(driver, what, frames, unit_bytes, budget, row);
        host.Dispose(driver);
    }
    driver->Release();
    return ok;
}

// Adds a ratio to the run's sheet, judged when the row has a target, and says it as the table
// shows it: "2.81 <= 2.5 misses", or the ratio alone.
const char* RecordRatio(const std::string& row, const char* figure, double ratio, double target, char* text,
                        size_t size) {
    if (target <= 0) {
        AddFigure("copy throughput", row, figure, ratio, "x");
        snprintf(text, size, "%5.2f", ratio);
    } else {
        const bool meets = AddJudgedFigure("copy throughput", row, figure, ratio, "x", {Target::kAtMost, target});
        snprintf(text, size, "%5.2f <= %.1f %s", ratio, target, VerdictWord(meets));
    }
    return text;
}

void RecordRow(const CopyRow& row) {
    char name[64], in[32], out[32];
    snprintf(name, sizeof name, "%s, %ld active of %ld hardware channels", row.what.dsd ? "DSD" : "PCM",
             row.what.active, row.what.hardware);
    AddFigure("copy throughput", name, "CopyInputs", row.inputs_mb_s, "MB/s");
    AddFigure("copy throughput", name, "CopyOutputs", row.outputs_mb_s, "MB/s");
    AddFigure("copy throughput", name, "memcpy", row.memcpy_mb_s, "MB/s");
    AddFigure("copy throughput", name, "lines/memcpy", row.lines_ratio, "x");
    printf("  %-38s %10u %9.0f %9.0f %9.0f  %-18s %-18s %5.2f\n", name, static_cast<unsigned>(row.bytes),
           row.inputs_mb_s, row.outputs_mb_s, row.memcpy_mb_s,
           RecordRatio(name, "inputs/memcpy", row.inputs_ratio, row.what.target, in, sizeof in),
           RecordRatio(name, "outputs/memcpy", row.outputs_ratio, row.what.target, out, sizeof out),
           row.lines_ratio);
}

}  // namespace

bool MeasureCopyThroughput(bool quick) {
    const double budget = quick ? 0.1 : 1.0;
    printf("\nCopy throughput at the preferred buffer size, one half per call (MB/s; ratio = time against "
           "memcpy of the same bytes;\n  lines = reading one word from each cache line the half's active units "
           "occupy in the stream buffer)\n");
    printf("  %-38s %10s %9s %9s %9s  %-18s %-18s %s\n", "row", "bytes/call", "inputs", "outputs", "memcpy",
           "inputs/memcpy", "outputs/memcpy", "lines/memcpy");
    bool ok = true;
    for (const CopyCase& what : kCases) {
        CopyRow row = {};
        if (MeasureRow(what, budget, &row)) {
            RecordRow(row);
        } else {
            ok = false;
        }
    }
    return ok;
}
