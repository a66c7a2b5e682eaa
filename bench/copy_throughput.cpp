// The input and output copies (StreamResources::CopyHalf) called directly on a prepared driver,
// against memcpy of the same number of bytes between two blocks in the same run: how much the interleaving costs over a
// plain copy, row by row against the ratio each row must stay within. Beside them, what the
// layout alone costs: one word read from, and one written to, each cache line that the half's
// active units occupy in a block of the stream buffer's shape. Where few of many channels are
// active, that alone costs more than memcpy's target could allow, and the row's target is set
// against it instead: the copy may cost only so much more than the lines it must touch.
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

// What a row's target is a ratio against: memcpy of the same bytes, or touching the lines
// (inputs against reading them, outputs against writing them).
enum class Reference { kNone, kMemcpy, kLines };

// One row: channels 0 .. active - 1 of each direction of a codec with `hardware` channels each way.
struct CopyCase {
    bool dsd;
    long active;
    long hardware;
    Reference reference;
    double target;  // the ratio both copies must stay within against the reference
};

// What a row measured, at the preferred buffer size, one half per call. Ratios are times
// against memcpy of the same bytes.
struct CopyRow {
    CopyCase what;
    size_t bytes;  // per call: one half of every active channel
    double inputs_mb_s;
    double outputs_mb_s;
    double memcpy_mb_s;
    double inputs_ratio;
    double outputs_ratio;
    double read_ratio;     // a word read from each occupied line
    double written_ratio;  // a word written to each occupied line
};

// 2 of 32 PCM channels: each 128-byte frame puts its 8 active bytes in a line of their own, so
// that touching the 2400 lines of a half alone takes 3.5 to 5 times memcpy's time for its
// 19200 bytes on the machines measured, more than the other rows' targets.
const CopyCase kCases[] = {
    {false, 32, 32, Reference::kMemcpy, 2.5}, {false, 8, 8, Reference::kMemcpy, 3.0},
    {false, 8, 32, Reference::kMemcpy, 3.0},  {false, 2, 32, Reference::kLines, 1.5},
    {false, 2, 2, Reference::kNone, 0},       {true, 32, 32, Reference::kMemcpy, 5.5},
    {true, 8, 8, Reference::kNone, 0},        {true, 8, 32, Reference::kNone, 0},
    {true, 2, 32, Reference::kNone, 0},       {true, 2, 2, Reference::kNone, 0},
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
    // Every store made, as the output copy's are.
    volatile uint32_t* const written_words = reinterpret_cast<volatile uint32_t*>(frames_block);
    volatile uint32_t sink = 0;

    // Many slices of a few milliseconds at most: on a shared machine each copy's fastest slice is
    // then one that other programs left the caches alone for, in a short run too.
    const int rounds = 75;
    const double slice = budget / rounds / 5;
    double in = 1e9, out = 1e9, plain = 1e9, read = 1e9, written = 1e9;
    for (int round = 0; round < rounds; ++round) {
        in = std::min(in, SecondsPerCall([&] { driver->Stream().CopyHalf(StreamResources::kInputs, 0); }, slice));
        out = std::min(out, SecondsPerCall([&] { driver->Stream().CopyHalf(StreamResources::kOutputs, 0); }, slice));
        plain = std::min(plain, SecondsPerCall(
                                    [&] {
                                        memcpy(to.data(), from.data(), bytes);
                                        ++from[0];
                                    },
                                    slice));
        read = std::min(read, SecondsPerCall(
                                  [&] {
                                      uint32_t sum = 0;
                                      for (size_t word : lines) sum += words[word];
                                      sink = sum;
                                  },
                                  slice));
        written = std::min(written, SecondsPerCall(
                                        [&] {
                                            for (size_t word : lines) written_words[word] = static_cast<uint32_t>(word);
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
    row->read_ratio = read / plain;
    row->written_ratio = written / plain;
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

const char* ReferenceName(Reference reference) { return reference == Reference::kLines ? "lines" : "memcpy"; }

// Adds a copy's ratios against memcpy and against the lines to the run's sheet, the one against
// the row's reference judged, and says that one as the table shows it ("2.37 x meets"), or "-"
// for a row without a target.
std::string RecordCopy(const std::string& row, const char* copy, double ratio, double lines_ratio, const char* lines,
                       const CopyCase& what) {
    const bool by_lines = what.reference == Reference::kLines;
    const std::string memcpy_figure = std::string(copy) + "/memcpy";
    const std::string lines_figure = std::string(copy) + "/" + lines;
    AddFigure("copy throughput", row, by_lines ? memcpy_figure : lines_figure, by_lines ? ratio : ratio / lines_ratio,
              "x");
    const std::string& judged_figure = by_lines ? lines_figure : memcpy_figure;
    const double judged = by_lines ? ratio / lines_ratio : ratio;
    if (what.reference == Reference::kNone) {
        AddFigure("copy throughput", row, judged_figure, judged, "x");
        return "-";
    }
    const bool meets =
        AddJudgedFigure("copy throughput", row, judged_figure, judged, "x", {Target::kAtMost, what.target});
    return FigureText(judged, "x") + " " + VerdictWord(meets);
}

void RecordRow(const CopyRow& row) {
    char name[64];
    snprintf(name, sizeof name, "%s, %ld active of %ld hardware channels", row.what.dsd ? "DSD" : "PCM",
             row.what.active, row.what.hardware);
    AddFigure("copy throughput", name, "input copy", row.inputs_mb_s, "MB/s");
    AddFigure("copy throughput", name, "output copy", row.outputs_mb_s, "MB/s");
    AddFigure("copy throughput", name, "memcpy", row.memcpy_mb_s, "MB/s");
    AddFigure("copy throughput", name, "lines read/memcpy", row.read_ratio, "x");
    AddFigure("copy throughput", name, "lines written/memcpy", row.written_ratio, "x");
    const std::string in = RecordCopy(name, "inputs", row.inputs_ratio, row.read_ratio, "lines read", row.what);
    const std::string out = RecordCopy(name, "outputs", row.outputs_ratio, row.written_ratio, "lines written", row.what);
    const std::string target = row.what.reference == Reference::kNone
                                   ? "none"
                                   : TargetText({Target::kAtMost, row.what.target}, "x") + " " +
                                         ReferenceName(row.what.reference);
    printf("  %-38s %10u %8.0f %8.0f %8.0f  %7.2f %7.2f %7.2f %7.2f  %-18s %-12s %s\n", name,
           static_cast<unsigned>(row.bytes), row.inputs_mb_s, row.outputs_mb_s, row.memcpy_mb_s, row.inputs_ratio,
           row.outputs_ratio, row.read_ratio, row.written_ratio, target.c_str(), in.c_str(), out.c_str());
}

}  // namespace

bool MeasureCopyThroughput() {
    // As long in a quick run: a shorter one let the reference memcpy's speed, which varies from
    // run to run, flip verdicts near their targets.
    const double budget = 1.0;
    printf("\nCopy throughput at the preferred buffer size, one half per call\n"
           "  MB/s of the copies and of memcpy of the same bytes; beside them each one's time against memcpy's,\n"
           "  and that of the layout alone: one word read from (read), or written to (written), each cache line\n"
           "  that the half's active units occupy in the stream buffer. A row's target is a ratio against memcpy,\n"
           "  or where the layout alone costs more than memcpy's target could allow, against the lines: inputs\n"
           "  against reading them, outputs against writing them. The verdicts show the ratio judged.\n");
    printf("  %-38s %10s %-26s  %s\n", "", "", "MB/s", "time against memcpy's");
    printf("  %-38s %10s %8s %8s %8s  %7s %7s %7s %7s  %-18s %-12s %s\n", "row", "bytes/call", "inputs", "outputs",
           "memcpy", "inputs", "outputs", "read", "written", "target", "inputs", "outputs");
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
