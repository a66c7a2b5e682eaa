// start, stop, the buffer switch and the callback thread. The stream gate's protocol is in
// engine/stream_gate.h.
#include "engine/asio_twhda.h"

#include <mmsystem.h>
#include <cstring>

namespace {
constexpr DWORD kSuspendedPauseMs = 1000;
constexpr DWORD kNotRunningPauseMs = 5;

// 64-bit values that another thread reads whole.
void StoreWhole(volatile uint64_t* target, uint64_t value) { __atomic_store_n(target, value, __ATOMIC_RELAXED); }
uint64_t LoadWhole(volatile uint64_t* source) { return __atomic_load_n(source, __ATOMIC_RELAXED); }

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

ASIOError ASIO_METHOD AsioTwHda::start() {
    ControlCall call(this);
    // A start nested in a callback would call the host back inside its own callback.
    if (InDriverCallback()) return RefuseInDriverCallback("start");
    if (_state != Prepared) {
        return Fail(_state == Running ? "ASIO start() failure: start attempted while already running"
                                      : "ASIO start() failure: not in prepared state",
                    ASE_NotPresent);
    }
    StoreWhole(&_sample_position, 0);
    StoreWhole(&_system_time, 0);
    _buffer_index = 0;

    LockState();
    // A new stream is never one that a power event stopped.
    _suspended = 0;
    _state = Running;
    // The priming calls hand the host silence, never the previous run's last input.
    memset(_stream_request.input_section, Silence(),
           static_cast<uint8_t*>(_stream_request.output_section) - static_cast<uint8_t*>(_stream_request.input_section));
    TakeTimeReference();
    DoBufferSwitch();
    // The host may stop from a priming call: its stop has run, so the stream stays stopped.
    if (_state != Running) {
        UnlockState();
        return ASE_OK;
    }
    if (!SendKernelRequest(IOCTL_ASIO_START, nullptr, 0, &_position, sizeof _position)) {
        _state = Prepared;
        Fail("ASIO start() failure: kernel driver refused to start", ASE_HWMalfunction);
        UnlockState();
        return ASE_HWMalfunction;
    }
    _reference_time = HostTime();
    _reference_position = _position;
    DoBufferSwitch();
    if (_state == Running) _stream_gate.Open();
    UnlockState();
    return ASE_OK;
}

ASIOError ASIO_METHOD AsioTwHda::stop() {
    ControlCall call(this);
    if (_state != Running) return Fail("ASIO stop() failure: stop attempted while not running", ASE_NotPresent);
    LockState();
    // Tested again under the state lock: a stop from inside the switch takes no control lock
    // and may meet one from another thread here. A power restart that failed while this stop
    // waited for the lock has left the stream stopped and _suspended set: that stop goes on.
    if (_state != Running && !_suspended) {
        UnlockState();
        return Fail("ASIO stop() failure: stop attempted while not running", ASE_NotPresent);
    }
    _state = Prepared;
    // A power event has stopped the kernel stream already.
    if (!_suspended) SendKernelRequest(IOCTL_ASIO_STOP, nullptr, 0, nullptr, 0);
    _suspended = 0;
    _stream_gate.Close();
    UnlockState();
    // The pass in progress ends before stop returns, except when stop comes from inside it.
    _stream_gate.WaitUntilSettled();
    return ASE_OK;
}

ASIOError ASIO_METHOD AsioTwHda::getSamplePosition(ASIOSamples* sPos, ASIOTimeStamp* tStamp) {
    if (_state < Initialized)
        return Fail("ASIO getSamplePosition() failure: ASIO driver not initialized", ASE_NotPresent);
    if (sPos) SetSplit64(sPos, LoadWhole(&_sample_position));
    if (tStamp) SetSplit64(tStamp, LoadWhole(&_system_time));
    return ASE_OK;
}

void AsioTwHda::DoBufferSwitch() {
    if (_suspended) return;
    const uint64_t system_time = (_reference_time - _reference_position.time + _position.time) * 100;
    StoreWhole(&_system_time, system_time);
    const uint64_t position = LoadWhole(&_sample_position);
    CopyInputs();
    _switch_thread = GetCurrentThreadId();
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
    _switch_thread = 0;
    CopyOutputs();
    StoreWhole(&_sample_position, position + static_cast<uint32_t>(_buffer_size));
    _buffer_index = 1 - _buffer_index;
}

// The callback thread's state test. The state lock matters only while a power suspension holds
// it (the pass then waits for the resume); otherwise the state is read as it stands.
bool AsioTwHda::RunningForSwitch() {
    if (!_suspension_hold) return _state == Running;
    LockState();
    const bool running = _state == Running;
    UnlockState();
    return running;
}

unsigned __stdcall AsioTwHda::CallbackThread(void* self) {
    AsioTwHda* driver = static_cast<AsioTwHda*>(self);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    // The kernel run whose halves _buffer_index counts: start primes at half 0, and a power
    // resume restarts the kernel stream at half 0 as a new run.
    LONG index_run = driver->_kernel_runs;
    while (driver->_stream_gate.EnterPass()) {
        // A resume's restart cannot fall between reading the run and this wait's completion, so
        // the half delivered belongs to `run`.
        AcquireSRWLockExclusive(&driver->_restart_lock);
        const LONG run = driver->_kernel_runs;
        const bool delivered = driver->SendKernelRequest(IOCTL_ASIO_WAIT_BUFFER, nullptr, 0, &driver->_position,
                                                         sizeof driver->_position);
        ReleaseSRWLockExclusive(&driver->_restart_lock);
        if (!delivered) driver->PauseAfterFailedWait();

        if (!driver->RunningForSwitch()) {
            Sleep(kNotRunningPauseMs);
        } else if (delivered && run == driver->_kernel_runs) {
            // A half of a run that has since been restarted is dropped.
            if (run != index_run) {
                driver->_buffer_index = 0;
                index_run = run;
            }
            driver->DoBufferSwitch();
        }
        driver->_stream_gate.LeavePass();
    }
    return 0;
}

// No half came: nothing is handed to the host, and the thread does not spin at its priority.
void AsioTwHda::PauseAfterFailedWait() {
    if (_suspended) {
        Sleep(kSuspendedPauseMs);
    } else if (_state == Running) {
        // The kernel driver failed a running stream's wait: retry about once a buffer period.
        const uint32_t rate = IsDsd() ? kDsdRate : _sample_rate;
        const DWORD period_ms = static_cast<DWORD>(uint64_t{1000} * _buffer_size / rate);
        Sleep(period_ms ? period_ms : 1);
    }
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
