// Construction and destruction of the driver object, its COM face, the state lock and the
// buffer-size computation.
#include <new>
#include <cstdio>

#include "common/buffer_sizes.h"
#include "common/driver_clsid.h"
#include "common/module_thread.h"
#include "common/settings.h"
#include "common/trace.h"
#include "engine/asio_twhda.h"
#include "engine/host_call.h"

AsioTwHda::AsioTwHda(IUnknown* outer, HRESULT* result) : ComObjectBase(outer, result) {
    if (!_control_mutex || !_release_gate.Create()) *result = E_OUTOFMEMORY;
    // The word in effect: the registry's when it has one, else the process's as it stands.
    uint32_t flags = TraceFlags.load(std::memory_order_acquire);
    if (ReadRegistryDword(HKEY_LOCAL_MACHINE, kSettingsKey, kTraceFlagsValue, &flags) == 0) SetTraceFlags(flags);
    if (flags & kTraceConstructor) DebugTrace(" AsioTwHda::AsioTwHda(): TraceFlags = 0x%08X", flags);

    const long preferred = ComputeSizes(SampleRate(), _stream.Granule(), ReadPreferredLatency()).preferred;
    _buffer_size = preferred;
    _input_latency = preferred;
    _output_latency = preferred;
    _state = Loaded;
    PublishQueries();
    ReportMade();
}

// Runs once no thread is inside the object (see Destroy), on a thread that none of the driver's
// own threads waits for.
AsioTwHda::~AsioTwHda() {
    // A failed rate change leaves the object Invalid with its stream, buffers and threads in
    // place; it is torn down like a Prepared one so that both threads end before the memory goes.
    const bool failed_rate_change = _state == Invalid && _kernel.IsOpen();
    // Destroy has stopped a running stream.
    if (_state >= Initialized || failed_rate_change) {
        ReleaseStreamResources();
        // Closing the handle ends whatever stream the kernel driver still held over a buffer.
        _kernel.Close();
        _state = Loaded;
    }
    if (_state_mutex) {
        LockState();
        CloseHandle(_state_mutex);
        _state_mutex = nullptr;
    }
    _state = Invalid;
    if (_control_mutex) CloseHandle(_control_mutex);
    _control_mutex = nullptr;
    ReportDestroyed();
}

void AsioTwHda::Destroy() {
    // From here on nothing reaches the host. No asioMessage or sampleRateDidChange begins, and
    // those of other threads end first; the priming calls of a start under way end before the
    // state lock is had, and the start makes no more. A running stream stops (which also brings
    // home a kernel wait in progress), the stream gate closes, and the pass in progress ends
    // first, unless this is that pass's own thread.
    _release_gate.Close(HostCall::ThroughReleaseGate(this));
    const bool streaming = _stream_gate.Exists();
    if (streaming) {
        LockState();
        const bool running = _state == Running;
        const bool stopped = !running || StopLocked();
        _stream_gate.Close();
        UnlockState();
        SettleAfterStop(stopped);
        if (running) _figures.ReportRun(_callback_thread.KernelRuns(), _kernel.FailedWaits());
    }
    _holds.DropHold();
}

void AsioTwHda::Teardown(void* self) {
    AsioTwHda* driver = static_cast<AsioTwHda*>(self);
    if (!driver->_callback_thread.IsCallbackThread() && !driver->_power.IsWindowThread()) {
        delete driver;
        return;
    }
    // The teardown waits for the driver's own threads, so it runs on a thread of its own. Without
    // one the object stays; the gate is closed, so the host hears nothing more of it.
    StartModuleThread(TeardownThread, driver);
}

DWORD WINAPI AsioTwHda::TeardownThread(void* self) {
    delete static_cast<AsioTwHda*>(self);
    EndModuleThread();
}

AsioTwHda::Entry::~Entry() {
    const DWORD error = GetLastError();
    if (_held) _driver->_holds.DropHold();  // last: it may tear the object down
    SetLastError(error);
}

AsioTwHda::ControlCall::ControlCall(AsioTwHda* driver) : _driver(driver) {
    if (HostCall::Innermost(driver)) return;
    const HANDLE waits[] = {driver->_control_mutex, driver->_release_gate.ClosedEvent()};
    DWORD result;
    do {
        result = WaitForMultipleObjectsEx(2, waits, FALSE, INFINITE, TRUE);
    } while (result == WAIT_IO_COMPLETION);
    _locked = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED_0;
}

AsioTwHda::ControlCall::~ControlCall() {
    if (_locked) ReleaseMutex(_driver->_control_mutex);
}

ASIOError AsioTwHda::RefuseAfterRelease(const char* operation) {
    if (!_release_gate.Closed()) return ASE_OK;
    char message[sizeof(ErrorText::text)];
    snprintf(message, sizeof message, "ASIO %s failure: the host has released the driver", operation);
    return Fail(message, ASE_InvalidMode);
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

void AsioTwHda::LockStateSettled(bool awake) {
    for (;;) {
        LockState();
        // Once the host has let go, a start or stop from a thread it still runs waits no longer:
        // the last Release may be waiting for that thread.
        if (awake && _power.Asleep() && !_release_gate.Closed()) {
            UnlockState();
            const HANDLE waits[] = {_power.AwakeEvent(), _release_gate.ClosedEvent()};
            while (WaitForMultipleObjectsEx(2, waits, FALSE, INFINITE, TRUE) == WAIT_IO_COMPLETION) {
            }
        } else if (_stream_gate.Exists() && !_stream_gate.Settled()) {
            UnlockState();
            _stream_gate.WaitUntilSettled();
        } else {
            // Only a holder of the state lock opens the gate or suspends: both stay as they are.
            return;
        }
    }
}

void AsioTwHda::PublishQueries() {
    QueryState queries;
    queries.state = _state;
    queries.input_channels = _driver_info.input_channels;
    queries.output_channels = _driver_info.output_channels;
    queries.rate_mask = _driver_info.rate_mask;
    queries.sample_rate = SampleRate();
    queries.dsd = _stream.IsDsd();
    queries.buffer_size = _buffer_size;
    queries.input_latency = _input_latency;
    queries.output_latency = _output_latency;
    queries.active_inputs = _stream.ActiveMask(true);
    queries.active_outputs = _stream.ActiveMask(false);
    _published.PublishQueries(queries, _suspended != 0);
}

ASIOError AsioTwHda::RefuseInsideHostCall(const char* operation) {
    const char* host_call = HostCall::Innermost(this);
    if (!host_call) return ASE_OK;
    char message[sizeof(ErrorText::text)];
    snprintf(message, sizeof message, "ASIO %s failure: called from %s", operation, host_call);
    return Fail(message, ASE_InvalidMode);
}

ASIOError AsioTwHda::Fail(const char* message, ASIOError result) {
    _published.PublishError(message, _suspended != 0);
    return result;
}

ASIOError AsioTwHda::ComputeBufferSizes(long* minimum, long* maximum, long* preferred, long* granularity) {
    const QueryState queries = _published.Queries();
    const BufferSizes sizes = ComputeSizes(queries.sample_rate, queries.dsd ? 16 : 1, ReadPreferredLatency());
    if (minimum) *minimum = sizes.minimum;
    if (maximum) *maximum = sizes.maximum;
    if (preferred) *preferred = sizes.preferred;
    if (granularity) *granularity = sizes.granularity;
    return ASE_OK;
}
