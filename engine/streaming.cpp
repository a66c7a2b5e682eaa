// start, stop, the buffer switch and the callback thread. The rules they follow are in
// engine/concurrency.md; the stream gate's protocol is in engine/stream_gate.h.
#include "engine/asio_twhda.h"

#include <mmsystem.h>
#include <cstring>

#include "engine/audio_task.h"
#include "engine/host_call.h"
#include "common/whole64.h"

namespace {
constexpr DWORD kSuspendedPauseMs = 1000;
constexpr uint64_t kLoggedLateBuffers = 10;


// Host time in 100-ns units.
uint64_t HostTime() { return uint64_t{timeGetTime()} * 10000; }
}  // namespace

void AsioTwHda::TakeTimeReference() {
    _position.word0 = 0xFFFFFFFFu;
    _position.time = 0;
    _position.word3 = 0;
    _reference_position = _position;
    _reference_time = HostTime();
}

ASIOError AsioTwHda::Start() {
    // Nested in a call into the host, start would call the host back inside that call.
    if (const ASIOError refused = RefuseInsideHostCall("start()")) return refused;
    ControlCall call(this);
    if (const ASIOError refused = call.Refusal("start()")) return refused;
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
    if (_release_gate.Closed())
        return Fail("ASIO start() failure: the host has released the driver", ASE_InvalidMode);
    if (_state != Prepared) {
        return Fail(_state == Running ? "ASIO start() failure: start attempted while already running"
                                      : "ASIO start() failure: not in prepared state",
                    ASE_NotPresent);
    }
    StoreWhole(&_sample_position, 0);
    StoreWhole(&_system_time, 0);
    _counters->switches.store(0, std::memory_order_release);
    _counters->late_buffers.store(0, std::memory_order_release);
    _longest_pass = 0;
    _runs_at_start = _kernel_runs;
    _run_started = PerformanceTicks();
    _failed_waits = 0;
    _failures_in_switch = 0;
    _buffer_index = 0;
    // A new stream is never one that a power event stopped.
    _suspended = 0;
    _state = Running;
    PublishQueries();
    // The priming calls hand the host silence, never the previous run's last input.
    memset(_stream_request.input_section, Silence(),
           static_cast<uint8_t*>(_stream_request.output_section) - static_cast<uint8_t*>(_stream_request.input_section));
    TakeTimeReference();
    DoBufferSwitch();
    // The host may stop, or let go of the driver, from a priming call: the stream stays stopped.
    if (_state != Running || _release_gate.Closed()) return ASE_OK;
    if (!StopKernelStream() || !SendKernelRequest(IOCTL_ASIO_START, nullptr, 0, &_position, sizeof _position)) {
        _state = Prepared;
        PublishQueries();
        return Fail("ASIO start() failure: kernel driver refused to start", ASE_HWMalfunction);
    }
    _kernel_running = true;
    StartRunClock();
    _reference_time = HostTime();
    _reference_position = _position;
    DoBufferSwitch();
    if (_state != Running || _release_gate.Closed()) return ASE_OK;
    // The second priming call fills the half the kernel driver plays after the first: it was
    // in time when the callback thread's first wait leaves before that half is due.
    StoreWhole(&_next_due, _run_clock.StartedAt() + _run_clock.PeriodTicks());
    _stream_gate.Open();
    return ASE_OK;
}

ASIOError AsioTwHda::Stop() {
    ControlCall call(this);
    if (const ASIOError refused = call.Refusal("stop()")) return refused;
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
    ReportRunFigures();
    if (stopped) return ASE_OK;
    return Fail("ASIO stop() failure: kernel driver refused to stop", ASE_HWMalfunction);
}

bool AsioTwHda::StopLocked() {
    _state = Prepared;
    PublishQueries();
    _stream_gate.Close();
    _suspended = 0;
    return StopKernelStream();
}

// A power event, or a stop from a priming call, may have stopped it already; one that the
// kernel driver refused to stop is asked again by whatever needs it stopped next.
bool AsioTwHda::StopKernelStream() {
    if (!_kernel_running) return true;
    if (!SendKernelRequest(IOCTL_ASIO_STOP, nullptr, 0, nullptr, 0)) return false;
    _kernel_running = false;
    return true;
}

// The pass in progress ends first, except when this is that pass's own thread; after it nothing
// writes the output section, and a kernel stream that refused to stop plays its silence.
void AsioTwHda::SettleAfterStop(bool stopped) {
    _stream_gate.WaitUntilSettled();
    if (!stopped) SilenceOutputs();
}

// A kernel stream that refused to stop goes on playing the output section: silence, never its
// last halves again.
void AsioTwHda::SilenceOutputs() {
    const uint32_t unit_bytes = IsDsd() ? 2 : 4;
    memset(_stream_request.output_section, Silence(),
           size_t{_driver_info.output_channels} * _stream_request.double_buffer_length * unit_bytes);
}

ASIOError AsioTwHda::GetSamplePosition(ASIOSamples* sPos, ASIOTimeStamp* tStamp) {
    if (_queries.Read().state < Initialized)
        return Fail("ASIO getSamplePosition() failure: ASIO driver not initialized", ASE_NotPresent);
    if (sPos) SetSplit64(sPos, LoadWhole(&_sample_position));
    if (tStamp) SetSplit64(tStamp, LoadWhole(&_system_time));
    return ASE_OK;
}

void AsioTwHda::DoBufferSwitch() {
    const uint64_t system_time = (_reference_time - _reference_position.time + _position.time) * 100;
    StoreWhole(&_system_time, system_time);
    const uint64_t position = LoadWhole(&_sample_position);
    CopyInputs();
    {
        HostCall call(this, kBufferSwitchCall, HostCall::kRefusing, false);
        if (_host_supports_time_info) {
            AsioTimeInfo& info = _asio_time.timeInfo;
            SetSplit64(&info.samplePosition, position);
            SetSplit64(&info.systemTime, system_time);
            ASIOTimeCode& code = _asio_time.timeCode;
            if (_time_code_enabled) {
                SetSplit64(&code.timeCodeSamples, position + uint32_t{600 * _sample_rate});
                code.flags |= kTcValid;
            } else {
                code.flags &= ~static_cast<unsigned long>(kTcValid);
            }
            _callbacks->bufferSwitchTimeInfo(&_asio_time, _buffer_index, ASIOFalse);
            info.flags &= ~static_cast<unsigned long>(kSampleRateChanged | kClockSourceChanged);
        } else {
            _callbacks->bufferSwitch(_buffer_index, ASIOFalse);
        }
    }
    // A stop from inside the switch, or a suspension meanwhile, ended the stream: this half is
    // never played, and a kernel stream that refused to stop keeps the silence in its place.
    if (_state == Running && !_suspended) CopyOutputs();
    StoreWhole(&_sample_position, position + static_cast<uint32_t>(_buffer_size));
    _counters->switches.store(_counters->switches.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    _buffer_index = 1 - _buffer_index;
}

void AsioTwHda::StartRunClock() {
    _run_clock.Start(PerformanceTicks(), _position.time, _stream_request.double_buffer_length / 2u,
                     IsDsd() ? kDsdContainerRate : _sample_rate);
}

void AsioTwHda::JudgeDeparture() {
    const uint64_t due = LoadWhole(&_next_due);
    if (!due) return;
    StoreWhole(&_next_due, 0);
    const uint64_t now = PerformanceTicks();
    const int64_t pass = static_cast<int64_t>(now - (due - _run_clock.PeriodTicks()));
    if (pass > _longest_pass) _longest_pass = pass;
    if (now <= due) return;
    const uint64_t late = _counters->late_buffers.load(std::memory_order_relaxed) + 1;
    _counters->late_buffers.store(late, std::memory_order_release);
    // The first few of a run are told one by one; the run's figures count them all.
    if (late <= kLoggedLateBuffers) {
        const uint64_t switches = _counters->switches.load(std::memory_order_relaxed);
        _log.Line("late buffer: switch {} of the run ended {} ms after the next half was due", switches,
                  _run_clock.Milliseconds(static_cast<int64_t>(now - due)));
    }
    ReportOverload();
}

// On the callback thread, holding nothing.
void AsioTwHda::ReportOverload() {
    long answer;
    if (_host_takes_overload) SendAsioMessage(HostCall::kRefusing, kAsioOverload, 0, &answer);
}

unsigned __stdcall AsioTwHda::CallbackThread(void* self) {
    AsioTwHda* driver = static_cast<AsioTwHda*>(self);
    // Set in any case: the priority of a thread the audio task refuses, and overridden by the
    // task while the thread is in it.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    // Left, and avrt.dll freed, as the thread returns.
    const AudioTask task;
    task.Report(driver->_log, driver->_status);
    // The kernel run whose halves _buffer_index counts: start primes at half 0, and a power
    // resume restarts the kernel stream at half 0 as a new run.
    LONG index_run = driver->_kernel_runs;
    while (driver->_stream_gate.EnterPass()) {
        if (driver->_suspended) {
            driver->HoldWhileSuspended();
        } else {
            driver->JudgeDeparture();
            // A resume's restart cannot fall between reading the run and this wait's
            // completion, so the half delivered belongs to `run`.
            AcquireSRWLockExclusive(&driver->_restart_lock);
            const LONG run = driver->_kernel_runs;
            const bool delivered = driver->SendKernelRequest(IOCTL_ASIO_WAIT_BUFFER, nullptr, 0, &driver->_position,
                                                             sizeof driver->_position);
            // The run's clock stays as it is while the restart lock is held.
            const uint64_t completed_at = driver->_run_clock.CompletedAt(driver->_position.time);
            ReleaseSRWLockExclusive(&driver->_restart_lock);
            if (!delivered) {
                driver->PauseAfterFailedWait();
            } else if (driver->_state == Running && !driver->_suspended && run == driver->_kernel_runs) {
                // A half of a stopped, suspended or since restarted run is dropped.
                if (run != index_run) {
                    driver->_buffer_index = 0;
                    index_run = run;
                }
                driver->DoBufferSwitch();
                // A pass that a stop or a suspension ended has no next half to be late for.
                if (driver->_state == Running && !driver->_suspended)
                    StoreWhole(&driver->_next_due, completed_at + driver->_run_clock.PeriodTicks());
            }
        }
        driver->_stream_gate.LeavePass();
    }
    return 0;
}

// A suspension holds the stream: no kernel wait is issued, so that the suspension's stop gets the
// device at once, and the resume wakes this pass. A kernel stream that refused to stop plays on:
// the last copy of this thread's is behind it, so the output section is silenced now.
void AsioTwHda::HoldWhileSuspended() {
    if (_kernel_running) SilenceOutputs();
    WaitForSingleObjectEx(_awake, kSuspendedPauseMs, TRUE);
}

// No half came: nothing is handed to the host, and the thread does not spin at its priority.
void AsioTwHda::PauseAfterFailedWait() {
    // The kernel driver failed a running stream's wait: retry about once a buffer period.
    if (_state != Running || _suspended) return;
    const uint32_t rate = IsDsd() ? kDsdRate : _sample_rate;
    const DWORD period_ms = static_cast<DWORD>(uint64_t{1000} * _buffer_size / rate);
    Sleep(period_ms ? period_ms : 1);
}

void AsioTwHda::StopCallbackThread() {
    if (_stream_gate.Exists()) _stream_gate.Shutdown();
    if (_callback_thread_handle) {
        WaitForSingleObjectEx(_callback_thread_handle, INFINITE, FALSE);
        CloseHandle(_callback_thread_handle);
        _callback_thread_handle = nullptr;
    }
    // Thread ids are reused: a later host thread must not pass for this one.
    _callback_thread_id = 0;
    _stream_gate.Destroy();
}
