#include "host/stream_session.h"

#include <windows.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "host/capture_ring.h"
#include "host/counted.h"
#include "host/driver_report.h"
#include "host/full_path.h"
#include "host/host_callbacks.h"
#include "host/interrupt.h"
#include "host/loopback_check.h"
#include "host/output.h"
#include "host/percentiles.h"
#include "host/progress_line.h"
#include "host/sim_probe.h"
#include "host/svg_report.h"
#include "host/switch_timing.h"
#include "host/text_file.h"
#include "host/tone.h"
#include "host/wav_writer.h"
#include "status/status_reader.h"

uint64_t CaptureFrameLimit(double seconds, double rate) { return static_cast<uint64_t>(std::ceil(seconds * rate)); }

namespace {

constexpr uint32_t kPcmSilence = 0x00;
constexpr uint32_t kDsdSilence = 0x96;
constexpr double kRingSeconds = 2.0;
constexpr DWORD kProgressMs = 100;
constexpr size_t kMaxRecords = size_t{1} << 20;
constexpr long kPictureHalves = 4;  // enough to see a delay of two halves and the tone after it
constexpr size_t kLateListed = 10;
// How far ahead of the wall clock a stream may run, beyond the two halves that start primes,
// before its callback gives up the processor for the time it is ahead by more.
constexpr double kAheadLimitMs = 1000;
// A device's switches never run ahead of the wall clock; one that runs ahead by more than this
// is faster than real time.
constexpr double kEarlyToleranceMs = 20;

class Session : public SwitchHandler {
public:
    Session(IASIO* driver, const StreamPlan& plan);
    StreamResult Run();

    void OnSwitch(ASIOTime* time, long index) override;
    bool ResetsOnRequest() const override { return true; }
    void OnResetRequest() override { _reset_requested.exchange(true, std::memory_order_seq_cst); }
    void OnOverload() override { _overloads.fetch_add(1, std::memory_order_seq_cst); }

private:
    bool Check(ASIOError result, const char* call);
    bool Begin(long buffer_size);
    bool Start();
    bool StopAndDispose();
    bool Reset();
    bool Stream(double* elapsed);
    void Drain();
    void EndSegment();
    void ShowProgress(double elapsed);
    void Fail(const std::string& reason);
    void WriteOutputs();
    void PrintSummary();
    void PrintDeadlines();
    void PrintLoopback();
    bool FasterThanRealTime() const { return _early_ms > kEarlyToleranceMs; }
    double Now() const;

    IASIO* _driver;
    StreamPlan _plan;
    ProgressLine _progress;
    std::vector<Tone> _tones;  // one per output
    WavWriter _wav;
    bool _recording = false;
    uint64_t _wav_limit;  // frames: what --seconds implies, never more
    LARGE_INTEGER _frequency;
    LARGE_INTEGER _started = {};
    uint64_t _missed_before = 0;  // the simulated codec's count before this session
    DWORD _control_thread;
    bool _buffers_made = false;
    bool _running = false;
    std::vector<std::string> _resets;     // "2205 -> 512", one per reset
    std::vector<LateSwitch> _late;        // of the segments before the current one
    std::vector<std::string> _failures;   // what made the session fail, for the summary and the picture
    LONG _dropped = 0;                    // recorded halves dropped before the current segment

    // One segment: the stream at one buffer size, from createBuffers to disposeBuffers.
    long _half_units = 0;  // units per half: 32-bit samples in PCM, bytes in DSD
    size_t _half_bytes = 0;
    double _period_ms = 0;
    double _unit_ms = 0;
    std::vector<ASIOBufferInfo> _buffers;
    std::unique_ptr<CaptureRing> _ring;
    std::vector<std::unique_ptr<LoopbackCheck>> _checks;  // inputs that have an output of the same number
    std::vector<std::vector<int32_t>> _first_inputs;      // the looped inputs' first halves, for the picture
    std::vector<int32_t> _frames;                         // one half interleaved, for the WAV file
    size_t _switch_base = 0;                              // the session's switches before this segment
    double _segment_started_ms = 0;

    // Written by the callbacks.
    std::atomic<LONG> _switches{0};
    std::atomic<LONG> _segment_switches{0};
    std::atomic<LONG> _time_info_errors{0};
    std::atomic<bool> _reset_requested{false};
    std::atomic<LONG> _overloads{0};  // late buffers the driver reported
    uint64_t _driver_late = 0;     // late buffers of the segments before, as the driver's live status counted them
    uint64_t _played_units = 0;
    double _early_ms = 0;  // how far the stream ran ahead of the wall clock at most
    std::vector<SwitchRecord> _records;  // allocated up front; the callback only appends within capacity
};

Session::Session(IASIO* driver, const StreamPlan& plan) : _driver(driver), _plan(plan) {
    for (long channel = 0; channel < plan.outputs; ++channel)
        _tones.emplace_back(static_cast<int>(channel), plan.rate, plan.dsd);
    _wav_limit = CaptureFrameLimit(plan.seconds, plan.rate);
    QueryPerformanceFrequency(&_frequency);
    ReadMissedDeadlines(&_missed_before);
    _control_thread = GetCurrentThreadId();
}

double Session::Now() const {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return 1000.0 * static_cast<double>(now.QuadPart - _started.QuadPart) / static_cast<double>(_frequency.QuadPart);
}

void Session::OnSwitch(ASIOTime* time, long index) {
    SwitchRecord record;
    record.arrival_ms = Now();
    record.priming = GetCurrentThreadId() == _control_thread;
    const LONG call = _segment_switches.load(std::memory_order_acquire);
    const uint64_t position = static_cast<uint64_t>(call) * _plan.buffer_size;
    if (time) {
        record.position = Whole64(time->timeInfo.samplePosition);
        record.stamp_ns = Whole64(time->timeInfo.systemTime);
    }
    if (!time || record.position != position || index != (call & 1))
        _time_info_errors.fetch_add(1, std::memory_order_seq_cst);
    if (index == 0 || index == 1) {
        if (_ring) {
            if (uint8_t* slot = _ring->BeginWrite()) {
                for (long i = 0; i < _plan.inputs; ++i)
                    memcpy(slot + i * _half_bytes, _buffers[i].buffers[index], _half_bytes);
                _ring->EndWrite();
            }
        }
        for (long i = 0; i < _plan.outputs; ++i)
            _tones[i].Fill(_buffers[_plan.inputs + i].buffers[index], _played_units, _half_units);
        _played_units += _half_units;
        _driver->outputReady();
    }
    record.done_ms = Now();
    if (_records.size() < _records.capacity()) _records.push_back(record);
    _segment_switches.fetch_add(1, std::memory_order_seq_cst);
    _switches.fetch_add(1, std::memory_order_seq_cst);
    // A device's switches never run ahead of real time. A stream that does (the simulated
    // codec's fast pacing) is held here to a second ahead, so that the host's own thread still
    // drains the capture, sees Ctrl+C and ends the session on time.
    const double early_ms = static_cast<double>(_played_units) * _unit_ms - 2 * _period_ms -
                            (record.done_ms - _segment_started_ms);
    if (early_ms > _early_ms) _early_ms = early_ms;
    if (early_ms > kAheadLimitMs) Sleep(static_cast<DWORD>(early_ms - kAheadLimitMs) + 1);
}

bool Session::Check(ASIOError result, const char* call) {
    if (result == ASE_OK) return true;
    Print("%s failed (%ld): %s\n", call, result, DriverError(_driver));
    Fail(std::string(call) + " failed");
    return false;
}

void Session::Fail(const std::string& reason) { _failures.push_back(reason); }

// Buffers at `buffer_size` on every planned channel, and everything the callbacks touch made
// and written before the stream starts: the first touch of a fresh page costs a page fault,
// which must not fall inside a callback.
bool Session::Begin(long buffer_size) {
    _plan.buffer_size = buffer_size;
    _buffers.clear();
    for (long channel = 0; channel < _plan.inputs; ++channel) _buffers.push_back({ASIOTrue, channel, {}});
    for (long channel = 0; channel < _plan.outputs; ++channel) _buffers.push_back({ASIOFalse, channel, {}});
    // Nothing of the host's own is allocated for the stream before the driver accepts it.
    const ASIOError result = _driver->createBuffers(_buffers.data(), static_cast<long>(_buffers.size()),
                                                    buffer_size, HostCallbacks(this));
    if (!Check(result, "createBuffers")) {
        long minimum = 0, maximum = 0, preferred = 0, granularity = 0;
        if (_driver->getBufferSize(&minimum, &maximum, &preferred, &granularity) == ASE_OK)
            Print("  the driver takes %ld to %ld samples per half%s (granularity %ld), preferred %ld; "
                  "choose one with --buffer\n",
                  minimum, maximum, granularity == -1 ? " in powers of two" : "", granularity, preferred);
        return false;
    }
    _buffers_made = true;
    _half_units = _plan.dsd ? buffer_size / 8 : buffer_size;
    _half_bytes = static_cast<size_t>(_half_units) * (_plan.dsd ? 1 : 4);
    _period_ms = 1000.0 * buffer_size / _plan.rate;
    _unit_ms = _period_ms / static_cast<double>(_half_units);

    long input_latency = 0, output_latency = 0;
    if (Check(_driver->getLatencies(&input_latency, &output_latency), "getLatencies")) {
        if (_plan.inputs && _plan.outputs)
            Print("%-13sinput %ld, output %ld samples\n", "Latencies", input_latency, output_latency);
        else if (_plan.inputs)
            Print("%-13sinput %ld samples; no output buffers\n", "Latencies", input_latency);
        else if (_plan.outputs)
            Print("%-13soutput %ld samples; no input buffers\n", "Latencies", output_latency);
    }

    const uint32_t silence = _plan.dsd ? kDsdSilence : kPcmSilence;
    for (long i = 0; i < _plan.outputs; ++i)
        for (long half = 0; half < 2; ++half) memset(_buffers[_plan.inputs + i].buffers[half], silence, _half_bytes);
    _checks.clear();
    _first_inputs.clear();
    for (long channel = 0; channel < _plan.inputs && channel < _plan.outputs; ++channel) {
        _checks.emplace_back(new LoopbackCheck(&_tones[channel], silence, _half_units, _plan.dsd));
        if (!_plan.dsd) {
            _first_inputs.emplace_back();
            _first_inputs.back().reserve(static_cast<size_t>(kPictureHalves * _half_units));
        }
    }
    _ring.reset();
    if (_plan.inputs > 0) {
        const size_t slots = static_cast<size_t>(kRingSeconds / (_period_ms / 1000)) + 8;
        _ring.reset(new CaptureRing(_half_bytes * _plan.inputs, slots));
    }
    _frames.assign(static_cast<size_t>(_plan.inputs) * _half_units, 0);
    // The rest of the session, with room for late switches and for a stream that runs ahead;
    // clear keeps the capacity and the pages.
    const double left_ms = 1000 * _plan.seconds - (_started.QuadPart ? Now() : 0) + kAheadLimitMs;
    _records.assign(std::min(kMaxRecords, static_cast<size_t>(1.5 * std::max(0.0, left_ms) / _period_ms) + 64),
                    SwitchRecord{});
    _records.clear();
    _switch_base = static_cast<size_t>(_switches.load(std::memory_order_acquire));
    _segment_switches.store(0, std::memory_order_release);
    _played_units = 0;
    return true;
}

bool Session::Start() {
    _segment_started_ms = Now();
    _running = Check(_driver->start(), "start");
    return _running;
}

bool Session::StopAndDispose() {
    bool ok = true;
    if (_running) ok = Check(_driver->stop(), "stop");
    _running = false;
    Drain();
    EndSegment();
    if (_buffers_made) ok = Check(_driver->disposeBuffers(), "disposeBuffers") && ok;
    _buffers_made = false;
    return ok;
}

// What hosts do when the driver asks for a reset: the stream ends and starts again at the
// driver's preferred size, which is what changed.
bool Session::Reset() {
    _progress.End();
    const long before = _plan.buffer_size;
    for (size_t channel = 0; channel < _checks.size(); ++channel)
        if (_checks[channel]->Contradicted() && !_ring->dropped()) {
            Print("  loopback          in %u <- out %u: MISMATCH before the reset\n", static_cast<unsigned>(channel),
                  static_cast<unsigned>(channel));
            Fail("loopback mismatch in " + std::to_string(channel) + " before the reset");
        }
    if (!StopAndDispose()) return false;
    long preferred = 0;
    if (!Check(_driver->getBufferSize(nullptr, nullptr, &preferred, nullptr), "getBufferSize")) return false;
    Print("  reset requested by the driver: buffer %ld -> %ld samples\n", before, preferred);
    _resets.push_back(std::to_string(before) + " -> " + std::to_string(preferred));
    return Begin(preferred) && Start();
}

// The halves waiting now, no more: a stream that outruns the host cannot keep it here.
void Session::Drain() {
    if (!_ring) return;
    for (size_t waiting = _ring->Waiting(); waiting > 0; --waiting) {
        const uint8_t* slot = _ring->BeginRead();
        const int32_t* halves = reinterpret_cast<const int32_t*>(slot);
        for (size_t i = 0; i < _checks.size(); ++i) _checks[i]->Feed(slot + i * _half_bytes);
        for (size_t i = 0; i < _first_inputs.size(); ++i) {
            std::vector<int32_t>& first = _first_inputs[i];
            const int32_t* half = halves + i * _half_units;
            if (first.size() < first.capacity()) first.insert(first.end(), half, half + _half_units);
        }
        const long frames = static_cast<long>(std::min<uint64_t>(_half_units, _wav_limit - _wav.frames()));
        if (_recording && frames > 0) {
            for (long frame = 0; frame < frames; ++frame)
                for (long channel = 0; channel < _plan.inputs; ++channel)
                    _frames[frame * _plan.inputs + channel] = halves[channel * _half_units + frame];
            _wav.Write(_frames.data(), static_cast<uint32_t>(frames));
        }
        _ring->EndRead();
    }
    if (_recording) _wav.UpdateHeader();
}

// What the segment leaves to the summary once its buffers go.
void Session::EndSegment() {
    // The driver's counters are those of its latest start, and stay until the next one.
    for (const StatusEntry& entry : ReadStatus())
        if (entry.pid == GetCurrentProcessId()) _driver_late += entry.late_buffers;
    for (const LateSwitch& late : LateSwitches(_records, _period_ms))
        _late.push_back({_switch_base + late.number, late.at_ms, late.late_ms});
    if (_ring) _dropped += _ring->dropped();
}

void Session::ShowProgress(double elapsed) {
    ASIOSamples position = {};
    ASIOTimeStamp stamp = {};
    _driver->getSamplePosition(&position, &stamp);
    char line[160];
    int length = snprintf(line, sizeof line, "  %6.2f s   switches %-7ld position %-10llu", elapsed,
                          static_cast<long>(_switches.load(std::memory_order_acquire)),
                          static_cast<unsigned long long>(Whole64(position)));
    uint64_t missed = 0;
    if (ReadMissedDeadlines(&missed))
        snprintf(line + length, sizeof line - length, " missed %llu",
                 static_cast<unsigned long long>(missed - _missed_before));
    _progress.Show(line, elapsed);
}

// From start to stop, wall-clock --seconds or until Ctrl+C; false when a call fails.
bool Session::Stream(double* elapsed) {
    QueryPerformanceCounter(&_started);
    if (!Start()) return false;
    for (;;) {
        // The last wait ends with --seconds, so that a short session lasts what it was asked.
        const double left_ms = std::clamp(1000 * _plan.seconds - Now(), 0.0, static_cast<double>(kProgressMs));
        const bool interrupted = WaitForInterrupt(static_cast<DWORD>(std::ceil(left_ms)));
        Drain();
        *elapsed = Now() / 1000;
        ShowProgress(*elapsed);
        if (interrupted || *elapsed >= _plan.seconds) break;
        if (_reset_requested.exchange(false, std::memory_order_seq_cst) && !Reset()) return false;
    }
    _progress.End();
    return true;
}

StreamResult Session::Run() {
    if (!Begin(_plan.buffer_size)) return StreamResult::kFailed;
    Print("\nStreaming %g s: %s, %s, %ld samples per half (%.2f ms) at %.0f Hz, %s\n", _plan.seconds,
          Counted(_plan.inputs, "input").c_str(), Counted(_plan.outputs, "output").c_str(), _plan.buffer_size,
          _period_ms, _plan.rate, _plan.dsd ? "DSD" : "PCM");
    if (_plan.dsd) {
        Print("  capture: not written (DSD; a WAV file holds PCM), the loopback is still checked bit for bit\n");
    } else if (_plan.inputs > 0) {
        _recording = _wav.Open(_plan.wav, static_cast<int>(_plan.inputs), static_cast<uint32_t>(_plan.rate));
        if (!_recording) {
            Print("  FAILED: capture (--wav): %s\n", _wav.error().c_str());
            StopAndDispose();
            return StreamResult::kFailed;
        }
    }
    double elapsed = 0;
    Stream(&elapsed);
    _progress.End();
    StopAndDispose();
    if (_recording && !_wav.Close()) {
        Print("  FAILED: capture (--wav): %s\n", _wav.error().c_str());
        Fail("capture not written");
    }
    const bool interrupted = Interrupted();
    if (interrupted)
        Print("  interrupted after %.2f s: stream stopped, buffers disposed, capture closed\n", elapsed);
    PrintSummary();
    return interrupted ? StreamResult::kInterrupted : _failures.empty() ? StreamResult::kOk : StreamResult::kFailed;
}

void Session::WriteOutputs() {
    std::string error;
    if (!_plan.csv.empty()) {
        if (WriteTextFile(_plan.csv, SwitchCsv(_records, _period_ms), &error)) {
            Print("  switches          %s (%s)\n", FullPath(_plan.csv).c_str(),
                  Counted(static_cast<long long>(_records.size()), "line").c_str());
        } else {
            Print("  FAILED: --csv: %s\n", error.c_str());
            Fail("switches not written");
        }
    }
    if (_plan.svg.empty()) return;
    SessionPicture picture;
    char title[256];
    snprintf(title, sizeof title, "%s: %s, %s, %ld samples per half at %.0f Hz, %s", _plan.driver_name.c_str(),
             Counted(_plan.inputs, "input").c_str(), Counted(_plan.outputs, "output").c_str(), _plan.buffer_size,
             _plan.rate, _plan.dsd ? "DSD" : "PCM");
    picture.title = title;
    picture.result = Interrupted() ? "INTERRUPTED" : "OK";
    if (!_failures.empty()) {
        picture.result = "FAILED:";
        for (size_t i = 0; i < _failures.size(); ++i) picture.result += (i ? "; " : " ") + _failures[i];
    }
    picture.period_ms = _period_ms;
    picture.intervals_ms = SwitchIntervals(_records);
    picture.interval_ends_ms = SwitchIntervalEnds(_records);
    for (const LateSwitch& late : _late) picture.missed.push_back(late);
    picture.rate = _plan.rate;
    picture.half_samples = _plan.buffer_size;
    for (size_t channel = 0; channel < _first_inputs.size(); ++channel) {
        LoopedTrace trace;
        trace.channel = static_cast<int>(channel);
        trace.recorded = _first_inputs[channel];
        for (size_t unit = 0; unit < trace.recorded.size(); ++unit)
            trace.played.push_back(static_cast<int32_t>(_tones[channel].Unit(unit)));
        trace.delay_halves = _checks[channel]->OffsetInHalves();
        picture.looped.push_back(trace);
    }
    if (_plan.dsd) picture.note = "DSD: the looped bit streams are checked, not drawn";
    else if (_checks.empty()) picture.note = "No input has an output of the same number: nothing looped to draw";
    if (!_resets.empty())
        picture.note += (picture.note.empty() ? "" : "; ") + std::string("drawn at the size after the last reset");
    if (WriteTextFile(_plan.svg, RenderSvg(picture), &error)) {
        Print("  picture           %s\n", FullPath(_plan.svg).c_str());
    } else {
        Print("  FAILED: --svg: %s\n", error.c_str());
        Fail("picture not written");
    }
}

void Session::PrintDeadlines() {
    // Deadlines follow from the real-time schedule; a stream that outruns it has none to miss.
    if (FasterThanRealTime()) {
        Print("  FAILED: the switches came faster than real time (the stream ran up to %.0f ms ahead of the wall "
              "clock); missed deadlines not measured\n",
              _early_ms + 2 * _period_ms);
        Fail("switches faster than real time");
        _late.clear();
        return;
    }
    uint64_t counted = 0;
    const bool simulated = ReadMissedDeadlines(&counted);
    counted -= simulated ? _missed_before : 0;
    const uint64_t reported = static_cast<uint64_t>(_overloads.load(std::memory_order_acquire));
    const std::string codec = simulated ? ", " + std::to_string(counted) + " counted by the simulated codec" : "";
    Print("  missed deadlines  %u seen by the host, %s counted by the driver (%llu reported to the host)%s\n",
          static_cast<unsigned>(_late.size()), Counted(static_cast<long long>(_driver_late), "late buffer").c_str(),
          static_cast<unsigned long long>(reported), codec.c_str());
    for (size_t i = 0; i < _late.size() && i < kLateListed; ++i)
        Print("    switch %u at %.3f s: its callback returned %.3f ms after the next half was due\n",
              static_cast<unsigned>(_late[i].number), _late[i].at_ms / 1000, _late[i].late_ms);
    if (_late.size() > kLateListed) Print("    and %u more\n", static_cast<unsigned>(_late.size() - kLateListed));
    if (simulated && counted > _late.size())
        Print("    the codec counted %llu more: waits that came late although the host's callback had returned in "
              "time\n",
              static_cast<unsigned long long>(counted - _late.size()));
    // The picture's result names the counts as the summary does, in fewer words.
    if (std::max<uint64_t>({counted, _late.size(), _driver_late, reported}))
        Fail(Counted(static_cast<long long>(_late.size()), "missed deadline") +
             " seen by the host (the driver counted " + std::to_string(_driver_late) +
             (simulated ? ", the simulated codec " + std::to_string(counted) : "") + ")");
}

// Each input that has an output of the same number: the delay that explains its recording, a
// mismatch when none does, or why it could not be told.
void Session::PrintLoopback() {
    if (_checks.empty()) Print("  loopback          not checked (no input with an output of the same number)\n");
    const LONG dropped = _ring ? _ring->dropped() : 0;
    std::string mismatched;
    for (size_t channel = 0; channel < _checks.size(); ++channel) {
        const LoopbackCheck& check = *_checks[channel];
        const int halves = check.OffsetInHalves();
        char verdict[160];
        if (dropped) {
            snprintf(verdict, sizeof verdict, "not checked (%s dropped from the recording)",
                     Counted(dropped, "half was", "halves were").c_str());
        } else if (check.Contradicted()) {
            snprintf(verdict, sizeof verdict, "MISMATCH (no delay of 0 to %d halves explains the recording)",
                     LoopbackCheck::kMaxHalves);
            mismatched += (mismatched.empty() ? "" : ", ") + std::to_string(channel);
        } else if (halves < 0) {
            snprintf(verdict, sizeof verdict, "not checked (%s recorded: too few to tell the delay)",
                     Counted(static_cast<long long>(check.units() / _half_units), "half", "halves").c_str());
        } else {
            snprintf(verdict, sizeof verdict, "matches, %.1f Hz tone, captured %s (%ld samples) after it was played",
                     _tones[channel].frequency(), Counted(halves, "half", "halves").c_str(),
                     halves * _plan.buffer_size);
        }
        Print("  loopback          in %u <- out %u: %s\n", static_cast<unsigned>(channel),
              static_cast<unsigned>(channel), verdict);
    }
    if (!mismatched.empty()) Fail("loopback mismatch in " + mismatched);
}

void Session::PrintSummary() {
    const LONG switches = _switches.load(std::memory_order_acquire);
    const long starts = static_cast<long>(_resets.size()) + 1;
    const long driver_switches = std::max(0L, static_cast<long>(switches) - 2 * starts);
    Print("\nSummary\n");
    Print("  buffer switches   %ld (%s in start, %ld from the driver's thread)\n", static_cast<long>(switches),
          Counted(2 * starts, "priming call").c_str(), driver_switches);
    if (driver_switches == 0) {
        Print("  FAILED: the driver's thread never switched buffers%s\n",
              1000 * _plan.seconds < _period_ms
                   ? " (--seconds ends before its first switch, which comes one half after the start)"
                   : "");
        Fail("the driver's thread never switched buffers");
    }
    if (!_resets.empty()) {
        std::string sizes;
        for (const std::string& reset : _resets) sizes += (sizes.empty() ? "" : ", ") + reset;
        Print("  resets            %ld requested by the driver (buffer %s samples); measured below at %ld samples\n",
              static_cast<long>(_resets.size()), sizes.c_str(), _plan.buffer_size);
    }
    PrintDeadlines();
    const std::vector<double> intervals = SwitchIntervals(_records);
    const Spread spread = SpreadOf(intervals);
    if (intervals.empty()) {
        Print("  switch interval   ideal %.3f ms; none measured (fewer than two switches from the driver's thread)\n",
              _period_ms);
    } else {
        Print("  switch interval   ideal %.3f ms; min %.3f, median %.3f, p99 %.3f, max %.3f ms (%s)\n", _period_ms,
              spread.min, spread.median, spread.p99, spread.max,
              Counted(static_cast<long long>(intervals.size()), "interval").c_str());
    }
    if (const LONG errors = _time_info_errors.load(std::memory_order_acquire)) {
        Print("  FAILED: %s came with a wrong index, sample position or no time info\n",
              Counted(errors, "switch", "switches").c_str());
        Fail("wrong time info");
    } else {
        Print("  time info         every switch with its index and sample position\n");
    }
    if (_dropped) {
        Print("  FAILED: %s dropped (the host fell behind)\n", Counted(_dropped, "recorded half", "recorded halves").c_str());
        Fail(Counted(_dropped, "recorded half", "recorded halves") + " dropped");
    }
    if (_recording)
        Print("  capture           %s: %s, 32-bit, %.0f Hz, %.2f s%s\n", FullPath(_plan.wav).c_str(),
              Counted(_plan.inputs, "channel").c_str(), _plan.rate, static_cast<double>(_wav.frames()) / _plan.rate,
              FasterThanRealTime() ? " of the stream, which ran ahead of the wall clock" : "");
    PrintLoopback();
    WriteOutputs();
    Print("  result            %s\n", Interrupted() ? "INTERRUPTED" : _failures.empty() ? "OK" : "FAILED");
}

}  // namespace

// The session lives on this stack frame while the driver's callbacks point to it, so Run must have
// disposed the buffers before it returns.
StreamResult RunStream(IASIO* driver, const StreamPlan& plan) {
    Session session(driver, plan);
    return session.Run();
}
