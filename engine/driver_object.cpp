// Construction and destruction of the driver object, its COM face, the state lock and the
// buffer-size computation.
#include <new>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "com/driver_clsid.h"
#include "engine/asio_twhda.h"
#include "engine/buffer_sizes.h"
#include "engine/settings.h"
#include "engine/trace.h"

AsioTwHda::AsioTwHda(IUnknown* outer, HRESULT* result) : ComObjectBase(outer, result) {
    InitializeCriticalSection(&_control_lock);
    InitializeSRWLock(&_message_lock);
    InitializeSRWLock(&_mixer_lock);
    _switch_thread = 0;
    _reset_request_thread = 0;
    _module_reference = nullptr;
    uint32_t flags = 0x7FFF;
    if (ReadRegistryDword(HKEY_LOCAL_MACHINE, kSettingsKey, kTraceFlagsValue, &flags) == 0) SetTraceFlags(flags);
    if (TraceFlags & kTraceConstructor) DebugTrace(" AsioTwHda::AsioTwHda(): TraceFlags = 0x%08X", flags);

    _pcm_sample_type = ASIOSTInt32LSB;
    _dsd_sample_type = ASIOSTDSDInt8LSB1;
    _sample_rate = 44100;
    _sample_bits = 32;
    memset(&_stream_request, 0, sizeof _stream_request);
    _stream_request.format = kStreamFormatPcm;
    _stream_request.rate = 44100;
    _stream_request.container_bits = 32;
    _stream_request.valid_bits = 24;
    _sample_position = 0;
    _callbacks = nullptr;
    // createBuffers sets this record up; zeroed here so that a rate change before it reads
    // defined flags.
    memset(&_asio_time, 0, sizeof _asio_time);
    _system_time = 0;
    _buffer_index = 0;
    _time_code_enabled = 0;
    _error_message[0] = '\0';
    _state_mutex = nullptr;
    _host_supports_time_info = 0;
    _host_supports_time_code = 0;
    _input_count = 0;
    _output_count = 0;
    _callback_thread_handle = nullptr;
    _callback_thread_id = 0;
    _kernel_stream = false;
    _retained_stream_buffer = nullptr;
    _power_class_atom = 0;
    _power_flags = 0;
    _wndproc_thread_handle = nullptr;
    _suspended = 0;
    _suspension_hold = 0;
    _buffers_latency = 0;
    _latency_message = 0;
    _kernel_runs = 0;
    InitializeSRWLock(&_restart_lock);

    long preferred = 0;
    ComputeBufferSizes(nullptr, nullptr, &preferred, nullptr);
    _buffer_size = preferred;
    _input_latency = preferred;
    _output_latency = preferred;
    _stream_request.double_buffer_length = static_cast<uint16_t>(2 * preferred);

    _device = INVALID_HANDLE_VALUE;
    _state = Loaded;
}

AsioTwHda::~AsioTwHda() {
    // A failed rate change leaves the object Invalid with its stream, buffers and threads in
    // place; it is torn down like a Prepared one so that both threads end before the memory goes.
    const bool failed_rate_change = _state == Invalid && _device != INVALID_HANDLE_VALUE;
    if (_state >= Initialized || failed_rate_change) {
        if (_state == Running) {
            stop();
            _state = Prepared;
        }
        if (_state == Prepared || failed_rate_change) {
            disposeBuffers();
            _state = Initialized;
        }
        StopPowerWindowThread();
        StopCallbackThread();
        // Closing the handle ends whatever stream the kernel driver still held over a buffer.
        CloseHandle(_device);
        _device = INVALID_HANDLE_VALUE;
        free(_retained_stream_buffer);
        _retained_stream_buffer = nullptr;
        _state = Loaded;
    }
    if (_state_mutex) {
        LockState();
        CloseHandle(_state_mutex);
        _state_mutex = nullptr;
    }
    if (_power_class_atom) {
        UnregisterClassA(MAKEINTATOM(_power_class_atom), GetModuleHandleA(nullptr));
        _power_class_atom = 0;
    }
    _state = Invalid;
    DeleteCriticalSection(&_control_lock);
}

void AsioTwHda::Destroy() {
    if (!InDriverCallback()) {
        delete this;
        return;
    }
    // The host let go of the driver from inside a callback of the driver's. The teardown runs on
    // a thread of its own and waits for that callback to return; the thread holds a reference to
    // this module so that its code stays loaded until the thread has left it.
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&DestroyThread), &module);
    _module_reference = module;
    HANDLE thread = CreateThread(nullptr, 0, DestroyThread, this, 0, nullptr);
    if (thread) {
        CloseHandle(thread);
        return;
    }
    // No thread to run the teardown: the object stays, but no further switch reaches the host.
    if (module) FreeLibrary(module);
    stop();
}

DWORD WINAPI AsioTwHda::DestroyThread(void* self) {
    AsioTwHda* driver = static_cast<AsioTwHda*>(self);
    const HMODULE module = driver->_module_reference;
    delete driver;
    if (module) FreeLibraryAndExitThread(module, 0);
    return 0;
}

AsioTwHda::ControlCall::ControlCall(AsioTwHda* driver) : _driver(driver), _locked(!driver->InDriverCallback()) {
    if (!_locked) return;
    EnterCriticalSection(&driver->_control_lock);
    // After a stop from inside the switch, that switch may still be finishing: every control
    // call begins after it has.
    if (driver->_stream_gate.Exists()) driver->_stream_gate.WaitUntilSettled();
}

AsioTwHda::ControlCall::~ControlCall() {
    if (_locked) LeaveCriticalSection(&_driver->_control_lock);
}

IInnerUnknown* CreateAsioTwHda(IUnknown* outer, HRESULT* result) {
    AsioTwHda* driver = new (std::nothrow) AsioTwHda(outer, result);
    return driver ? static_cast<IInnerUnknown*>(driver) : nullptr;
}

HRESULT STDMETHODCALLTYPE AsioTwHda::QueryInterface(REFIID iid, void** out) { return _owner->QueryInterface(iid, out); }
ULONG STDMETHODCALLTYPE AsioTwHda::AddRef() { return _owner->AddRef(); }
ULONG STDMETHODCALLTYPE AsioTwHda::Release() { return _owner->Release(); }

HRESULT STDMETHODCALLTYPE AsioTwHda::InnerQueryInterface(REFIID iid, void** out) {
    // IASIO has no interface identifier of its own: the class identifier stands for it.
    if (IsEqualIID(iid, CLSID_AsioTwHda)) return ExposeInterface(static_cast<IASIO*>(this), out);
    return ComObjectBase::InnerQueryInterface(iid, out);
}

DWORD AsioTwHda::LockState() {
    DWORD result;
    do {
        result = WaitForSingleObjectEx(_state_mutex, INFINITE, TRUE);
    } while (result == WAIT_IO_COMPLETION);
    return result;
}

BOOL AsioTwHda::UnlockState() { return ReleaseMutex(_state_mutex); }

bool AsioTwHda::InDriverCallback() const {
    const DWORD thread = GetCurrentThreadId();
    return _switch_thread == thread || _reset_request_thread == thread;
}

ASIOError AsioTwHda::RefuseInDriverCallback(const char* operation) {
    char message[sizeof _error_message];
    snprintf(message, sizeof message, "ASIO %s() failure: called from the %s", operation,
             _switch_thread == GetCurrentThreadId() ? "buffer switch" : "reset request");
    return Fail(message, ASE_InvalidMode);
}

ASIOError AsioTwHda::Fail(const char* message, ASIOError result) {
    AcquireSRWLockExclusive(&_message_lock);
    lstrcpynA(_error_message, message, sizeof _error_message);
    ReleaseSRWLockExclusive(&_message_lock);
    return result;
}

ASIOError AsioTwHda::ComputeBufferSizes(long* minimum, long* maximum, long* preferred, long* granularity) {
    const BufferSizes sizes = ComputeSizes(_sample_rate, Granule(), ReadPreferredLatency());
    if (minimum) *minimum = sizes.minimum;
    if (maximum) *maximum = sizes.maximum;
    if (preferred) *preferred = sizes.preferred;
    if (granularity) *granularity = sizes.granularity;
    return ASE_OK;
}
