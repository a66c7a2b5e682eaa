// start, stop, the buffer switch, and what each pass of the callback thread asks of the driver
// object. The rules they follow are in engine/concurrency.md; the stream gate's protocol is in
// engine/stream_gate.h.
#include "engine/asio_twhda.h"

#include "engine/host_call.h"

namespace {
constexpr DWORD kSuspendedPauseMs = 1000;
}  // namespace

ASIOError AsioTwHda::StartStreaming() {
    // Nested in a call into the host, start would call the host back inside that call.
    if (const ASIOError refused = RefuseInsideHostCall("start()")) return refused;
    ControlCall call(this);
    if (const ASIOError refused = RefuseAfterRelease("start()")) return refused;
    // Said at once, also during a power suspension.
    if (_state == Running) return Fail("ASIO start() failure: start attempted while already running", ASE_NotPresent);
    LockStateSettled(true);
    const ASIOError result = StartLocked();
    UnlockState();
    return result;
}

// The priming calls run with the state lock held: a power event, and a stop from another
// thread, wait for them.
ASIOError AsioTwHda::StartLocked() {
    // A start that waited for a resume while another thread made the host's last Release: the
    // host hears nothing more.
    if (const ASIOError refused = RefuseAfterRelease("start()")) return refused;
    if (_state != Prepared) {
        return Fail(_state == Running ? "ASIO start() failure: start attempted while already running"
                                      : "ASIO start() failure: not in prepared state",
                    ASE_NotPresent);
    }
    _stream_position.Reset();
    _figures.StartRun(_callback_thread.KernelRuns());
    _kernel.StartRun();
    _failures_in_switch = 0;
    // A new stream is never one that a power event stopped.
    _suspended = 0;
    _state = Running;
    PublishQueries();
    // The priming calls hand the host silence, never the previous run's last input.
    _stream.SilenceInputs();
    _stream_position.TakeTimeReference();
    DoBufferSwitch();
    // The host may stop, or let go of the driver, from a priming call: the stream stays stopped.
    if (_state != Running || _release_gate.Closed()) return ASE_OK;
    if (!_stream.StopKernelStream() || !_stream.StartKernelStream(_stream_position.Reply())) {
        _state = Prepared;
        PublishQueries();
        return Fail("ASIO start() failure: kernel driver refused to start", ASE_HWMalfunction);
    }
    StartRunClock();
    _stream_position.ReferenceStart();
    DoBufferSwitch();
    if (_state != Running || _release_gate.Closed()) return ASE_OK;
    // The second priming call fills the half the kernel driver plays after the first: it was
    // in time when the callback thread's first wait leaves before that half is due.
    _figures.ExpectFirstHalf();
    _stream_gate.Open();
    return ASE_OK;
}

ASIOError AsioTwHda::StopStreaming() {
    ControlCall call(this);
    if (const ASIOError refused = RefuseAfterRelease("stop()")) return refused;
    // Below Prepared nothing runs, and nothing can start meanwhile.
    if (_state < Prepared) return Fail("ASIO stop() failure: stop attempted while not running", ASE_NotPresent);
    // Decided with the gate settled, so that a stop that finds the stream stopped by a switch
    // still returns only once that switch has left the host. A suspension is waited out only
    // to stop a running stream; from inside a call into the host stop waits for nothing.
    const bool running = _state == Running;
    LockStateSettled(HostCall::Innermost(this) == nullptr && running);
    // A power restart that failed while this stop waited for the resume has left the stream
    // stopped and _suspended set: that stop goes on.
    if (_state != Running && !(running && _suspended)) {
        UnlockState();
        return Fail("ASIO stop() failure: stop attempted while not running", ASE_NotPresent);
    }
    const bool stopped = StopLocked();
    UnlockState();
    SettleAfterStop(stopped);
    _figures.ReportRun(_callback_thread.KernelRuns(), _kernel.FailedWaits());
    if (stopped) return ASE_OK;
    return Fail("ASIO stop() failure: kernel driver refused to stop", ASE_HWMalfunction);
}

bool AsioTwHda::StopLocked() {
    _state = Prepared;
    PublishQueries();
    _stream_gate.Close();
    _suspended = 0;
    return _stream.StopKernelStream();
}

// The pass in progress ends first, except when this is that pass's own thread; after it nothing
// writes the output section, and a kernel stream that refused to stop plays its silence.
void AsioTwHda::SettleAfterStop(bool stopped) {
    _stream_gate.WaitUntilSettled();
    if (!stopped) _stream.SilenceOutputs();
}

ASIOError AsioTwHda::AnswerSamplePosition(ASIOSamples* sPos, ASIOTimeStamp* tStamp) {
    if (_published.Queries().state < Initialized)
        return Fail("ASIO getSamplePosition() failure: ASIO driver not initialized", ASE_NotPresent);
    _stream_position.Read(sPos, tStamp);
    return ASE_OK;
}

void AsioTwHda::DoBufferSwitch() {
    uint64_t position;
    const uint64_t system_time = _stream_position.BeginSwitch(&position);
    const int32_t half = _stream_position.Half();
    _stream.CopyHalf(StreamResources::kInputs, half);
    _host.BufferSwitch(half, position, system_time, SampleRate());
    // A stop from inside the switch, or a suspension meanwhile, ended the stream: this half is
    // never played, and a kernel stream that refused to stop keeps the silence in its place.
    if (_state == Running && !_suspended) _stream.CopyHalf(StreamResources::kOutputs, half);
    _stream_position.EndSwitch(position, _buffer_size);
    _figures.CountSwitch();
}

void AsioTwHda::StartRunClock() {
    _figures.PlaceRun(_stream_position.KernelTime(), _stream.HalfFrames(),
                      _stream.IsDsd() ? kDsdContainerRate : SampleRate());
}

bool AsioTwHda::Suspended() const { return _suspended; }

bool AsioTwHda::Streaming() const { return _state == Running && !_suspended; }

// A suspension holds the stream: no kernel wait is issued, so that the suspension's stop gets the
// device at once, and the resume wakes this pass. A kernel stream that refused to stop plays on:
// the last copy of this thread's is behind it, so the output section is silenced now.
void AsioTwHda::HoldWhileSuspended() {
    if (_stream.KernelRunning()) _stream.SilenceOutputs();
    WaitForSingleObjectEx(_power.AwakeEvent(), kSuspendedPauseMs, TRUE);
}

// No half came: nothing is handed to the host, and the thread does not spin at its priority.
void AsioTwHda::PauseAfterFailedWait() {
    // The kernel driver failed a running stream's wait: retry about once a buffer period.
    if (_state != Running || _suspended) return;
    const uint32_t rate = _stream.IsDsd() ? kDsdRate : SampleRate();
    const DWORD period_ms = static_cast<DWORD>(uint64_t{1000} * _buffer_size / rate);
    Sleep(period_ms ? period_ms : 1);
}
