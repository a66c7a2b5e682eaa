#include "host/stream_session.h"

#include <windows.h>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "host/capture_ring.h"
#include "host/driver_report.h"
#include "host/host_callbacks.h"
#include "host/loopback_check.h"
#include "host/percentiles.h"
#include "host/sim_probe.h"
#include "host/tone.h"
#include "host/wav_writer.h"

namespace {

constexpr uint32_t kPcmSilence = 0x00;
constexpr uint32_t kDsdSilence = 0x96;
constexpr double kRingSeconds = 2.0;
constexpr DWORD kProgressMs = 100;

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to, LARGE_INTEGER frequency) {
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

class Session : public SwitchHandler {
public:
    Session(IASIO* driver, const StreamPlan& plan);
    bool Run();

    void OnSwitch(ASIOTime* time, long index) override;

private:
    bool Check(ASIOError result, const char* call);
    void Drain();
    void PrintProgress(double elapsed);
    bool PrintSummary();

    IASIO* _driver;
    StreamPlan _plan;
    long _half_units;   // units per half: 32-bit samples in PCM, bytes in DSD
    size_t _half_bytes;
    std::vector<ASIOBufferInfo> _buffers;
    std::vector<Tone> _tones;  // one per output
    std::unique_ptr<CaptureRing> _ring;
    std::vector<std::unique_ptr<LoopbackCheck>> _checks;  // inputs that have an output of the same number
    std::vector<int32_t> _frames;                         // one half interleaved, for the WAV file
    WavWriter _wav;
    bool _recording = false;
    LARGE_INTEGER _frequency;
    uint64_t _missed_before = 0;  // the simulated codec's count before this session

    // Written by the callbacks.
    DWORD _control_thread;
    volatile LONG _switches = 0;
    volatile LONG _time_info_errors = 0;
    uint64_t _played_units = 0;
    LARGE_INTEGER _last_switch = {};
    std::vector<double> _intervals_ms;  // reserved up front; the callback only appends within capacity
};

Session::Session(IASIO* driver, const StreamPlan& plan) : _driver(driver), _plan(plan) {
    _half_units = plan.dsd ? plan.buffer_size / 8 : plan.buffer_size;
    _half_bytes = static_cast<size_t>(_half_units) * (plan.dsd ? 1 : 4);
    for (long channel = 0; channel < plan.inputs; ++channel) _buffers.push_back({ASIOTrue, channel, {}});
    for (long channel = 0; channel < plan.outputs; ++channel) {
        _buffers.push_back({ASIOFalse, channel, {}});
        _tones.emplace_back(static_cast<int>(channel), plan.rate, plan.dsd);
    }
    const uint32_t silence = plan.dsd ? kDsdSilence : kPcmSilence;
    for (long channel = 0; channel < plan.inputs && channel < plan.outputs; ++channel)
        _checks.emplace_back(new LoopbackCheck(&_tones[channel], silence, _half_units, plan.dsd));
    const double period = plan.buffer_size / plan.rate;
    if (plan.inputs > 0) {
        const size_t slots = static_cast<size_t>(kRingSeconds / period) + 8;
        _ring.reset(new CaptureRing(_half_bytes * plan.inputs, slots));
    }
    _frames.resize(static_cast<size_t>(plan.inputs) * _half_units);
    _intervals_ms.reserve(static_cast<size_t>(1.5 * plan.seconds / period) + 64);
    QueryPerformanceFrequency(&_frequency);
    ReadMissedDeadlines(&_missed_before);
    _control_thread = GetCurrentThreadId();
}

void Session::OnSwitch(ASIOTime* time, long index) {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const LONG call = _switches;
    // The two priming calls of start come on the control thread; intervals are measured
    // between the driver's own calls.
    if (GetCurrentThreadId() != _control_thread) {
        if (_last_switch.QuadPart && _intervals_ms.size() < _intervals_ms.capacity())
            _intervals_ms.push_back(1000.0 * Seconds(_last_switch, now, _frequency));
        _last_switch = now;
    }
    const uint64_t position = static_cast<uint64_t>(call) * _plan.buffer_size;
    if (!time || Whole64(time->timeInfo.samplePosition) != position || index != (call & 1))
        InterlockedIncrement(&_time_info_errors);
    if (index != 0 && index != 1) {
        InterlockedIncrement(&_switches);
        return;
    }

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
    InterlockedIncrement(&_switches);
}

bool Session::Check(ASIOError result, const char* call) {
    if (result == ASE_OK) return true;
    printf("%s failed (%ld): %s\n", call, result, DriverError(_driver));
    return false;
}

void Session::Drain() {
    if (!_ring) return;
    while (const uint8_t* slot = _ring->BeginRead()) {
        for (size_t i = 0; i < _checks.size(); ++i) _checks[i]->Feed(slot + i * _half_bytes);
        if (_recording) {
            const int32_t* halves = reinterpret_cast<const int32_t*>(slot);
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

bool Session::Run() {
    printf("\nStreaming %.1f s: %ld inputs, %ld outputs, %ld samples per half (%.2f ms) at %.0f Hz, %s\n",
           _plan.seconds, _plan.inputs, _plan.outputs, _plan.buffer_size, 1000.0 * _plan.buffer_size / _plan.rate,
           _plan.rate, _plan.dsd ? "DSD" : "PCM");
    if (!Check(_driver->createBuffers(_buffers.data(), static_cast<long>(_buffers.size()), _plan.buffer_size,
                                      HostCallbacks(this)),
               "createBuffers"))
        return false;
    long input_latency = 0, output_latency = 0;
    if (Check(_driver->getLatencies(&input_latency, &output_latency), "getLatencies"))
        printf("  latencies now: input %ld, output %ld samples\n", input_latency, output_latency);
    if (_plan.dsd) {
        printf("  capture: not written (DSD; a WAV file holds PCM), the loopback is still checked bit for bit\n");
    } else if (_plan.inputs > 0) {
        _recording = _wav.Open(_plan.wav, static_cast<int>(_plan.inputs), static_cast<uint32_t>(_plan.rate));
        if (!_recording) printf("  capture: cannot create %s\n", _plan.wav.c_str());
    }

    LARGE_INTEGER started;
    QueryPerformanceCounter(&started);
    bool ok = Check(_driver->start(), "start");
    if (ok) {
        for (;;) {
            Sleep(kProgressMs);
            Drain();
            LARGE_INTEGER now;
            QueryPerformanceCounter(&now);
            const double elapsed = Seconds(started, now, _frequency);
            PrintProgress(elapsed);
            if (elapsed >= _plan.seconds) break;
        }
        printf("\n");
        ok = Check(_driver->stop(), "stop");
    }
    Drain();
    ok = Check(_driver->disposeBuffers(), "disposeBuffers") && ok;
    if (_recording && !_wav.Close()) {
        printf("  capture: writing %s failed\n", _plan.wav.c_str());
        ok = false;
    }
    return PrintSummary() && ok;
}

bool Session::PrintSummary() {
    bool ok = true;
    const LONG switches = _switches;
    printf("\nSummary\n");
    printf("  buffer switches   %ld (2 priming calls in start, %ld from the driver's thread)\n",
           static_cast<long>(switches), static_cast<long>(switches > 2 ? switches - 2 : 0));
    if (switches < 3) {
        printf("  FAILED: the driver's thread never switched buffers\n");
        ok = false;
    }
    uint64_t missed = 0;
    if (ReadMissedDeadlines(&missed)) {
        missed -= _missed_before;
        printf("  missed deadlines  %llu\n", static_cast<unsigned long long>(missed));
        ok = ok && missed == 0;
    } else {
        printf("  missed deadlines  unknown (no simulated codec in the process)\n");
    }
    const Spread spread = SpreadOf(_intervals_ms);
    printf("  switch interval   ideal %.3f ms; min %.3f, median %.3f, p99 %.3f, max %.3f ms (%u intervals)\n",
           1000.0 * _plan.buffer_size / _plan.rate, spread.min, spread.median, spread.p99, spread.max,
           static_cast<unsigned>(_intervals_ms.size()));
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
        const int halves = _checks[channel]->OffsetInHalves();
        if (halves < 0) {
            printf("  loopback          in %u <- out %u: MISMATCH (no delay of 0 to %d halves explains the "
                   "recording)\n",
                   static_cast<unsigned>(channel), static_cast<unsigned>(channel), LoopbackCheck::kMaxHalves);
            ok = false;
        } else {
            printf("  loopback          in %u <- out %u: matches, %.0f Hz tone, captured %d halves (%ld samples) "
                   "after it was played\n",
                   static_cast<unsigned>(channel), static_cast<unsigned>(channel), _tones[channel].frequency(), halves,
                   halves * _plan.buffer_size);
        }
    }
    printf("  result            %s\n", ok ? "OK" : "FAILED");
    return ok;
}

}  // namespace

bool RunStream(IASIO* driver, const StreamPlan& plan) {
    Session session(driver, plan);
    return session.Run();
}
