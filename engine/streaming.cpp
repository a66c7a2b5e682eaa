// start, stop, the buffer switch and the callback thread.
//
// The stream gate is a semaphore of count 0 or 1 rather than a mutex, so that start, stop and
// disposeBuffers may come from different host threads: closed at createBuffers, opened by
// start, taken by the callback thread for each pass, taken back by stop, freed by
// StopCallbackThread. A release of an open gate has no effect.
#include "engine/asio_twhda.h"

#include <mmsystem.h>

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
    TakeTimeReference();
    DoBufferSwitch();
    if (!SendKernelRequest(IOCTL_ASIO_START, nullptr, 0, &_position, sizeof _position)) {
        _state = Prepared;
        Fail("ASIO start() failure: kernel driver refused to start", ASE_HWMalfunction);
        UnlockState();
        return ASE_HWMalfunction;
    }
    _reference_time = HostTime();
    _reference_position = _position;
    DoBufferSwitch();
    UnlockStream();
    UnlockState();
    return ASE_OK;
}

ASIOError ASIO_METHOD AsioTwHda::stop() {
    if (_state != Running) return Fail("ASIO stop() failure: stop attempted while not running", ASE_NotPresent);
    LockState();
    _state = Prepared;
    // A power event has stopped the kernel stream already.
    if (!_suspended) SendKernelRequest(IOCTL_ASIO_STOP, nullptr, 0, nullptr, 0);
    _suspended = 0;
    UnlockState();
    // Waits for the pass in progress; the gate stays closed until the next start.
    LockStream();
    return ASE_OK;
}

ASIOError ASIO_METHOD AsioTwHda::getSamplePosition(ASIOSamples* sPos, ASIOTimeStamp* tStamp) {
    if (_state < Initialized)
        return Fail("ASIO getSamplePosition() failure: ASIO driver not initialized", ASE_NotPresent);
    if (sPos) SetSplit64(sPos, LoadWhole(&_sample_position));
    if (tStamp) SetSplit64(tStamp, LoadWhole(&_system_time));
    return ASE_OK;
}

DWORD AsioTwHda::LockStream() {
    DWORD result;
    do {
        result = WaitForSingleObjectEx(_stream_mutex, INFINITE, TRUE);
    } while (result == WAIT_IO_COMPLETION);
    if (result == WAIT_FAILED) GetLastError();
    return result;
}

BOOL AsioTwHda::UnlockStream() { return ReleaseSemaphore(_stream_mutex, 1, nullptr); }

void AsioTwHda::DoBufferSwitch() {
    if (_suspended) return;
    const uint64_t system_time = (_reference_time - _reference_position.time + _position.time) * 100;
    StoreWhole(&_system_time, system_time);
    const uint64_t position = LoadWhole(&_sample_position);
    CopyInputs();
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
    CopyOutputs();
    StoreWhole(&_sample_position, position + static_cast<uint32_t>(_buffer_size));
    _buffer_index = 1 - _buffer_index;
}

unsigned __stdcall AsioTwHda::CallbackThread(void* self) {
    AsioTwHda* driver = static_cast<AsioTwHda*>(self);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    if (!driver->_callback_running) return 0;
    for (;;) {
        driver->LockStream();
        if (!driver->_callback_running) break;
        if (!driver->SendKernelRequest(IOCTL_ASIO_WAIT_BUFFER, nullptr, 0, &driver->_position,
                                       sizeof driver->_position)) {
            if (driver->_suspended) {
                Sleep(kSuspendedPauseMs);
            } else if (driver->_state == Running) {
                // The kernel driver failed a running stream's wait: pace the retries at about
                // one buffer period instead of spinning at time-critical priority.
                const uint32_t rate = driver->IsDsd() ? kDsdRate : driver->_sample_rate;
                const DWORD period_ms = static_cast<DWORD>(uint64_t{1000} * driver->_buffer_size / rate);
                Sleep(period_ms ? period_ms : 1);
            }
        }
        if (!driver->_callback_running) break;
        driver->LockState();
        const bool running = driver->_state == Running;
        driver->UnlockState();
        if (running) {
            driver->DoBufferSwitch();
        } else {
            Sleep(kNotRunningPauseMs);
        }
        driver->UnlockStream();
        if (!driver->_callback_running) return 0;
    }
    driver->UnlockStream();
    return 0;
}

void AsioTwHda::StopCallbackThread() {
    _callback_running = 0;
    // Frees the gate whoever holds it; the thread takes it, sees the flag and leaves.
    if (_stream_mutex) UnlockStream();
    if (_callback_thread_handle) {
        WaitForSingleObjectEx(_callback_thread_handle, INFINITE, FALSE);
        CloseHandle(_callback_thread_handle);
        _callback_thread_handle = nullptr;
    }
    if (_stream_mutex) {
        CloseHandle(_stream_mutex);
        _stream_mutex = nullptr;
    }
}
