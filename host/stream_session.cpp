/*
 * Streams one session from createBuffers to the printed summary and measures it on the way.
 * OnSwitch, called by the driver, copies the input halves into a ring, fills the output halves
 * with tones and records its timing. Meanwhile the control thread loops in Stream, where Drain
 * moves the halves from the ring to the loopback checks, the picture's samples and the WAV file.
 * Run keeps the order: buffers, Prepare, start, stop, a last Drain, disposal, and only then the
 * files and the summary, which read what the callbacks wrote.
 */
#include "host/stream_session.h"

#include <windows.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "host/capture_ring.h"
#include "host/driver_report.h"
#include "host/host_callbacks.h"
#include "host/interrupt.h"
#include "host/loopback_check.h"
#include "host/percentiles.h"
#include "host/sim_probe.h"
#include "host/svg_report.h"
#include "host/switch_timing.h"
#include "host/text_file.h"
#include "host/tone.h"
#include "host/wav_writer.h"

namespace {

constexpr uint32_t kPcmSilence = 0x00;
constexpr uint32_t kDsdSilence = 0x96;
// Must stay well above kProgressMs, the pause between two drains, or the ring fills up while the
// control thread waits.
constexpr double kRingSeconds = 2.0;
constexpr DWORD kProgressMs = 100;
constexpr size_t kMaxRecords = size_t{1} << 20;
constexpr long kPictureHalves = 4;  // enough to see a delay of two halves and the tone after it
constexpr size_t kLateListed = 10;

class Session : public SwitchHandler {
public:
    Session(IASIO* driver, const StreamPlan& plan);
    StreamResult Run();

    void OnSwitch(ASIOTime* time, long index) override;

private:
    bool Check(ASIOError result, const char* call);
    bool CreateBuffers();
    void Prepare();
    bool Stream(double* elapsed);
    void Drain();
    void PrintProgress(double elapsed);
    bool WriteOutputs();
    bool PrintSummary();
    bool PrintDeadlines();
    double Now() const;

    IASIO* _driver;
    StreamPlan _plan;
    long _half_units;  // units per half: 32-bit samples in PCM, bytes in DSD
    size_t _half_bytes;
    double _period_ms;
    // Inputs first, then outputs, so output i is entry _plan.inputs + i; OnSwitch relies on this
    // order.
    std::vector<ASIOBufferInfo> _buffers;
    std::vector<Tone> _tones;  // one per output
    // Stays null without inputs, which OnSwitch, Drain and PrintSummary test for.
    std::unique_ptr<CaptureRing> _ring;
    std::vector<std::unique_ptr<LoopbackCheck>> _checks;  // inputs that have an output of the same number
    std::vector<std::vector<int32_t>> _first_inputs;      // the looped inputs' first halves, for the picture
    std::vector<int32_t> _frames;                         // one half interleaved, for the WAV file
    WavWriter _wav;
    bool _recording = false;
    LARGE_INTEGER _frequency;
    // Zero point of Now, set in Stream just before the driver starts.
    LARGE_INTEGER _started = {};
    uint64_t _missed_before = 0;  // the simulated codec's count before this session

    // Written by the callbacks.
    DWORD _control_thread;
    // Counts finished callbacks, so during a callback it is that callback's number, from 0.
    volatile LONG _switches = 0;
    volatile LONG _time_info_errors = 0;
    uint64_t _played_units = 0;
    std::vector<SwitchRecord> _records;  // allocated up front; the callback only appends within capacity
};

Session::Session(IASIO* driver, const StreamPlan& plan) : _driver(driver), _plan(plan) {
    // DSD packs eight one-bit samples into a byte: 4096 samples are 512 units of 1 byte, while 480
    // PCM samples are 480 units of 4 bytes.
    _half_units = plan.dsd ? plan.buffer_size / 8 : plan.buffer_size;
    _half_bytes = static_cast<size_t>(_half_units) * (plan.dsd ? 1 : 4);
    _period_ms = 1000.0 * plan.buffer_size / plan.rate;
    for (long channel = 0; channel < plan.inputs; ++channel) _buffers.push_back({ASIOTrue, channel, {}});
    for (long channel = 0; channel < plan.outputs; ++channel) _buffers.push_back({ASIOFalse, channel, {}});
    QueryPerformanceFrequency(&_frequency);
    // Taken as a baseline, because the simulated codec's counter may already hold misses from
    // before this session.
    ReadMissedDeadlines(&_missed_before);
    // The session has to be built on the thread that calls start; OnSwitch recognizes the priming
    // calls by this id.
    _control_thread = GetCurrentThreadId();
}

double Session::Now() const {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return 1000.0 * static_cast<double>(now.QuadPart - _started.QuadPart) / static_cast<double>(_frequency.QuadPart);
}

// Does the work of one buffer switch within the driver's callback, where time is short: it copies,
// fills and appends to memory that Prepare has set up, and leaves printing and files to the
// control thread.
void Session::OnSwitch(ASIOTime* time, long index) {
    SwitchRecord record;
    record.arrival_ms = Now();
    record.priming = GetCurrentThreadId() == _control_thread;
    const LONG call = _switches;
    // The position follows from the number of calls: with 480 samples per half, call 3 must report
    // 1440.
    const uint64_t position = static_cast<uint64_t>(call) * _plan.buffer_size;
    if (time) {
        record.position = Whole64(time->timeInfo.samplePosition);
        record.stamp_ns = Whole64(time->timeInfo.systemTime);
    }
    // The halves must alternate from 0, so the index equals the lowest bit of the call number. A
    // missing time counts as an error too, and a switch adds at most one.
    if (!time || record.position != position || index != (call & 1)) InterlockedIncrement(&_time_info_errors);
    // There are only two halves; another index would read past the buffers array, so such a switch
    // is counted but moves no audio.
    if (index == 0 || index == 1) {
        if (_ring) {
            // Without a free slot the recorded half is skipped, but the outputs are still filled,
            // so the tone goes on without a gap.
            if (uint8_t* slot = _ring->BeginWrite()) {
                for (long i = 0; i < _plan.inputs; ++i)
                    memcpy(slot + i * _half_bytes, _buffers[i].buffers[index], _half_bytes);
                _ring->EndWrite();
            }
        }
        for (long i = 0; i < _plan.outputs; ++i)
            _tones[i].Fill(_buffers[_plan.inputs + i].buffers[index], _played_units, _half_units);
        // Advances once per filled half, which keeps each tone continuous across halves and in
        // step with the unit numbers that LoopbackCheck expects.
        _played_units += _half_units;
        // Tells the driver that the output data is complete, so it has to follow the fills.
        _driver->outputReady();
    }
    record.done_ms = Now();
    // At full capacity the record is dropped, because growing the vector would allocate and copy
    // inside the callback.
    if (_records.size() < _records.capacity()) _records.push_back(record);
    // Comes last, since the number of this call was needed above.
    InterlockedIncrement(&_switches);
}

bool Session::Check(ASIOError result, const char* call) {
    if (result == ASE_OK) return true;
    printf("%s failed (%ld): %s\n", call, result, DriverError(_driver));
    return false;
}

bool Session::CreateBuffers() {
    // Nothing of the host's own is allocated for the stream before the driver accepts it.
    const ASIOError result = _driver->createBuffers(_buffers.data(), static_cast<long>(_buffers.size()),
                                                    _plan.buffer_size, HostCallbacks(this));
    if (Check(result, "createBuffers")) return true;
    // Asked only after a refusal, to show which sizes would have been accepted.
    long minimum = 0, maximum = 0, preferred = 0, granularity = 0;
    if (_driver->getBufferSize(&minimum, &maximum, &preferred, &granularity) == ASE_OK)
        printf("  the driver takes %ld to %ld samples per half%s (granularity %ld), preferred %ld; "
               "choose one with --buffer\n",
               minimum, maximum, granularity == -1 ? " in powers of two" : "", granularity, preferred);
    return false;
}

// Sets up all that the callbacks and Drain use, so it must run before start.
void Session::Prepare() {
    for (long channel = 0; channel < _plan.outputs; ++channel)
        _tones.emplace_back(static_cast<int>(channel), _plan.rate, _plan.dsd);
    const uint32_t silence = _plan.dsd ? kDsdSilence : kPcmSilence;
    // All tones exist before this loop takes their addresses; adding one later could move the
    // vector's contents and leave the checks with dangling pointers.
    for (long channel = 0; channel < _plan.inputs && channel < _plan.outputs; ++channel) {
        _checks.emplace_back(new LoopbackCheck(&_tones[channel], silence, _half_units, _plan.dsd));
        if (!_plan.dsd) {
            _first_inputs.emplace_back();
            // The reserved capacity is also the limit at which Drain stops collecting: 4 halves of
            // 480 samples reserve 1920.
            _first_inputs.back().reserve(static_cast<size_t>(kPictureHalves * _half_units));
        }
    }
    if (_plan.inputs > 0) {
        // Two seconds of halves and 8 to spare: at 10 ms per half, 200 + 8 = 208 slots.
        const size_t slots = static_cast<size_t>(kRingSeconds / (_period_ms / 1000)) + 8;
        _ring.reset(new CaptureRing(_half_bytes * _plan.inputs, slots));
    }
    _frames.resize(static_cast<size_t>(_plan.inputs) * _half_units);
    // Written once here: the first touch of a fresh page costs a page fault, which must not fall
    // inside a callback (clear keeps the capacity and the pages).
    _records.assign(std::min(kMaxRecords, static_cast<size_t>(1.5 * _plan.seconds * 1000 / _period_ms) + 64),
                    SwitchRecord{});
    // Leaves room for half again as many switches as planned, plus 64: 3 s at 10 ms per half gives
    // 450 + 64 = 514.
    _records.clear();
}

// Empties the ring on the control thread. A slot holds one half of each input, one channel after
// the other, and may be read only until EndRead gives it back.
void Session::Drain() {
    if (!_ring) return;
    while (const uint8_t* slot = _ring->BeginRead()) {
        const int32_t* halves = reinterpret_cast<const int32_t*>(slot);
        // Check i belongs to input i, whose data begins i halves into the slot.
        for (size_t i = 0; i < _checks.size(); ++i) _checks[i]->Feed(slot + i * _half_bytes);
        for (size_t i = 0; i < _first_inputs.size(); ++i) {
            std::vector<int32_t>& first = _first_inputs[i];
            const int32_t* half = halves + i * _half_units;
            if (first.size() < first.capacity()) first.insert(first.end(), half, half + _half_units);
        }
        if (_recording) {
            // Reorders from channel by channel to frame by frame: with 2 inputs and 480 samples,
            // sample 3 of channel 1 moves from index 483 to index 7.
            for (long frame = 0; frame < _half_units; ++frame)
                for (long channel = 0; channel < _plan.inputs; ++channel)
                    _frames[frame * _plan.inputs + channel] = halves[channel * _half_units + frame];
            _wav.Write(_frames.data(), static_cast<uint32_t>(_half_units));
        }
        _ring->EndRead();
    }
}

void Session::PrintProgress(double elapsed) {
    ASIOSamples position = {};
    ASIOTimeStamp stamp = {};
    _driver->getSamplePosition(&position, &stamp);
    printf("\r  %6.2f s   switches %-7ld position %-10llu", elapsed, static_cast<long>(_switches),
           static_cast<unsigned long long>(Whole64(position)));
    uint64_t missed = 0;
    if (ReadMissedDeadlines(&missed))
        printf(" missed %llu", static_cast<unsigned long long>(missed - _missed_before));
    fflush(stdout);
}

// From start to stop; false when either fails. Ctrl+C ends it early.
bool Session::Stream(double* elapsed) {
    // Set before start because the priming calls inside it already take times relative to this
    // point.
    QueryPerformanceCounter(&_started);
    if (!Check(_driver->start(), "start")) return false;
    for (;;) {
        // Serves as the progress tick and the stop signal at once; an interrupt cuts the wait
        // short, and the ring is still drained before the loop ends.
        const bool interrupted = WaitForInterrupt(kProgressMs);
        Drain();
        *elapsed = Now() / 1000;
        PrintProgress(*elapsed);
        if (interrupted || *elapsed >= _plan.seconds) break;
    }
    printf("\n");
    return Check(_driver->stop(), "stop");
}

// Once createBuffers has succeeded, each return below is preceded by disposeBuffers, so the driver
// does not keep buffers and callbacks of a session that is gone.
StreamResult Session::Run() {
    printf("\nStreaming %.1f s: %ld inputs, %ld outputs, %ld samples per half (%.2f ms) at %.0f Hz, %s\n",
           _plan.seconds, _plan.inputs, _plan.outputs, _plan.buffer_size, _period_ms, _plan.rate,
           _plan.dsd ? "DSD" : "PCM");
    if (!CreateBuffers()) return StreamResult::kFailed;
    Prepare();
    // Asked after createBuffers because latencies can depend on the buffer size; a failure is
    // printed but does not fail the session.
    long input_latency = 0, output_latency = 0;
    if (Check(_driver->getLatencies(&input_latency, &output_latency), "getLatencies"))
        printf("  latencies now: input %ld, output %ld samples\n", input_latency, output_latency);
    if (_plan.dsd) {
        printf("  capture: not written (DSD; a WAV file holds PCM), the loopback is still checked bit for bit\n");
    } else if (_plan.inputs > 0) {
        _recording = _wav.Open(_plan.wav, static_cast<int>(_plan.inputs), static_cast<uint32_t>(_plan.rate));
        if (!_recording) {
            printf("  FAILED: capture (--wav): %s\n", _wav.error().c_str());
            Check(_driver->disposeBuffers(), "disposeBuffers");
            return StreamResult::kFailed;
        }
    }
    double elapsed = 0;
    bool ok = Stream(&elapsed);
    // Picks up the halves that arrived between the last drain in the loop and the stop; they still
    // belong in the file and the checks.
    Drain();
    // The call stands left of && so that the buffers are disposed even when streaming has failed.
    // WriteOutputs and PrintSummary below follow the same pattern.
    ok = Check(_driver->disposeBuffers(), "disposeBuffers") && ok;
    if (_recording && !_wav.Close()) {
        printf("  FAILED: capture (--wav): %s\n", _wav.error().c_str());
        ok = false;
    }
    const bool interrupted = Interrupted();
    if (interrupted)
        printf("  interrupted after %.2f s: stream stopped, buffers disposed, capture closed\n", elapsed);
    ok = WriteOutputs() && ok;
    ok = PrintSummary() && ok;
    return interrupted ? StreamResult::kInterrupted : ok ? StreamResult::kOk : StreamResult::kFailed;
}

// Attempts the CSV and the picture independently: a failure of the first is remembered and the
// second is still written.
bool Session::WriteOutputs() {
    bool ok = true;
    std::string error;
    if (!_plan.csv.empty()) {
        if (WriteTextFile(_plan.csv, SwitchCsv(_records, _period_ms), &error)) {
            printf("  switches written to %s (%u lines)\n", _plan.csv.c_str(), static_cast<unsigned>(_records.size()));
        } else {
            printf("  FAILED: --csv: %s\n", error.c_str());
            ok = false;
        }
    }
    if (_plan.svg.empty()) return ok;
    SessionPicture picture;
    picture.title = _plan.title;
    picture.period_ms = _period_ms;
    picture.intervals_ms = SwitchIntervals(_records);
    picture.rate = _plan.rate;
    picture.half_samples = _plan.buffer_size;
    for (size_t channel = 0; channel < _first_inputs.size(); ++channel) {
        LoopedTrace trace;
        trace.channel = static_cast<int>(channel);
        trace.recorded = _first_inputs[channel];
        // Tone computes a unit from its number, so the played signal is generated again here and
        // needs no recording during the stream.
        for (size_t unit = 0; unit < trace.recorded.size(); ++unit)
            trace.played.push_back(static_cast<int32_t>(_tones[channel].Unit(unit)));
        trace.delay_halves = _checks[channel]->OffsetInHalves();
        picture.looped.push_back(trace);
    }
    if (_plan.dsd) picture.note = "DSD: the looped bit streams are checked, not drawn";
    else if (_checks.empty()) picture.note = "No input has an output of the same number: nothing looped to draw";
    if (WriteTextFile(_plan.svg, RenderSvg(picture), &error)) {
        printf("  picture written to %s\n", _plan.svg.c_str());
    } else {
        printf("  FAILED: --svg: %s\n", error.c_str());
        ok = false;
    }
    return ok;
}

bool Session::PrintDeadlines() {
    // Deadlines follow from the real-time schedule; a stream that outruns it has none to miss.
    const double median = SpreadOf(SwitchIntervals(_records)).median;
    // Below half the ideal period the stream is not paced in real time: at 10 ms per half, a
    // median under 5 ms. An empty set has median 0 and goes on.
    if (median > 0 && median < _period_ms / 2) {
        printf("  FAILED: the switches came faster than real time (median interval %.3f ms against %.3f ms); "
               "missed deadlines not measured\n",
               median, _period_ms);
        return false;
    }
    const std::vector<LateSwitch> late = LateSwitches(_records, _period_ms);
    uint64_t counted = 0;
    const bool simulated = ReadMissedDeadlines(&counted);
    // Without the simulated codec the count stays 0 and nothing is subtracted, which keeps the
    // unsigned value from wrapping.
    counted -= simulated ? _missed_before : 0;
    printf("  missed deadlines  %u seen by the host", static_cast<unsigned>(late.size()));
    if (simulated) printf(", %llu counted by the simulated codec", static_cast<unsigned long long>(counted));
    printf("\n");
    for (size_t i = 0; i < late.size() && i < kLateListed; ++i)
        printf("    switch %u at %.3f s: its callback returned %.3f ms after the next half was due\n",
               static_cast<unsigned>(late[i].number), late[i].at_ms / 1000, late[i].late_ms);
    if (late.size() > kLateListed) printf("    and %u more\n", static_cast<unsigned>(late.size() - kLateListed));
    if (simulated && counted > late.size())
        printf("    the codec counted %llu more: waits that came late although the host's callback had returned in "
               "time\n",
               static_cast<unsigned long long>(counted - late.size()));
    // Either source alone fails the session, because the codec can count a miss that the host's
    // records do not show.
    return late.empty() && counted == 0;
}

bool Session::PrintSummary() {
    bool ok = true;
    const LONG switches = _switches;
    printf("\nSummary\n");
    printf("  buffer switches   %ld (2 priming calls in start, %ld from the driver's thread)\n",
           static_cast<long>(switches), static_cast<long>(switches > 2 ? switches - 2 : 0));
    // Two switches are the priming calls inside start, so the third is the first one that proves
    // the driver's own thread at work.
    if (switches < 3) {
        printf("  FAILED: the driver's thread never switched buffers\n");
        ok = false;
    }
    ok = PrintDeadlines() && ok;
    const std::vector<double> intervals = SwitchIntervals(_records);
    const Spread spread = SpreadOf(intervals);
    printf("  switch interval   ideal %.3f ms; min %.3f, median %.3f, p99 %.3f, max %.3f ms (%u intervals)\n",
           _period_ms, spread.min, spread.median, spread.p99, spread.max, static_cast<unsigned>(intervals.size()));
    if (_time_info_errors) {
        printf("  FAILED: %ld switches came with a wrong index, sample position or no time info\n",
               static_cast<long>(_time_info_errors));
        ok = false;
    } else {
        printf("  time info         every switch with its index and sample position\n");
    }
    if (_ring && _ring->dropped()) {
        printf("  FAILED: %ld recorded halves dropped (the host fell behind)\n", static_cast<long>(_ring->dropped()));
        ok = false;
    }
    if (_recording)
        printf("  capture           %s: %ld channels, 32-bit, %.0f Hz, %.2f s\n", _plan.wav.c_str(), _plan.inputs,
               _plan.rate, static_cast<double>(_wav.frames()) / _plan.rate);
    if (_checks.empty()) printf("  loopback          not checked (no input with an output of the same number)\n");
    for (size_t channel = 0; channel < _checks.size(); ++channel) {
        // A delay of 2 halves at 480 samples per half is printed as 960 samples; -1 means that no
        // delay fits or too little was recorded, and fails the session.
        const int halves = _checks[channel]->OffsetInHalves();
        if (halves < 0) {
            printf("  loopback          in %u <- out %u: MISMATCH (no delay of 0 to %d halves explains the "
                   "recording)\n",
                   static_cast<unsigned>(channel), static_cast<unsigned>(channel), LoopbackCheck::kMaxHalves);
            ok = false;
        } else {
            printf("  loopback          in %u <- out %u: matches, %.1f Hz tone, captured %d halves (%ld samples) "
                   "after it was played\n",
                   static_cast<unsigned>(channel), static_cast<unsigned>(channel), _tones[channel].frequency(), halves,
                   halves * _plan.buffer_size);
        }
    }
    printf("  result            %s\n", Interrupted() ? "INTERRUPTED" : ok ? "OK" : "FAILED");
    return ok;
}

}  // namespace

// The session lives on this stack frame while the driver's callbacks point to it, so Run must have
// disposed the buffers before it returns.
StreamResult RunStream(IASIO* driver, const StreamPlan& plan) {
    Session session(driver, plan);
    return session.Run();
}
