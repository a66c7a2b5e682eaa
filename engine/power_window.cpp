// The hidden window that receives the system's power broadcasts while buffers exist, and the
// control panel's word that the preferred latency changed. A suspend stops a running kernel
// stream and a resume restarts it where it stood; start and stop from host threads wait out the
// suspension. The host is not told of either.
#include "engine/asio_twhda.h"
#include "common/buffer_sizes.h"
#include "common/module_thread.h"
#include "common/settings.h"
#include "common/trace.h"
#include "common/whole64.h"

namespace {
constexpr char kPowerWindowName[] = "tw_asio_power_window";
// Pause between quit requests to a thread that has no message queue yet.
constexpr DWORD kQuitRetryMs = 10;

// What each power broadcast does to the pending suspensions (_power_flags): a suspend sets its
// bit, a resume clears what it ends. Windows broadcasts PBT_APMRESUMEAUTOMATIC on every wake, and
// PBT_APMRESUMESUSPEND only when it sees a user at the console: a machine woken by a timer or the
// network (a scheduled recording) gets the automatic one alone. So it ends every suspension, as
// does a resume from a suspension that was never announced; a user's resume after it then finds
// nothing to resume.
struct PowerEvent {
    WPARAM event;
    const char* name;
    uint32_t sets;
    uint32_t clears;
};
constexpr PowerEvent kPowerEvents[] = {
    {PBT_APMSUSPEND, "PBT_APMSUSPEND", kSuspendPending, 0},
    {PBT_APMSTANDBY, "PBT_APMSTANDBY", kStandbyPending, 0},
    {PBT_APMRESUMESUSPEND, "PBT_APMRESUMESUSPEND", 0, kSuspendPending},
    {PBT_APMRESUMESTANDBY, "PBT_APMRESUMESTANDBY", 0, kStandbyPending},
    {PBT_APMRESUMEAUTOMATIC, "PBT_APMRESUMEAUTOMATIC", 0, kSuspendPending | kStandbyPending},
    {PBT_APMRESUMECRITICAL, "PBT_APMRESUMECRITICAL", 0, kSuspendPending | kStandbyPending},
};

// Null for the broadcasts that change nothing (queries, status changes).
const PowerEvent* FindPowerEvent(WPARAM event) {
    for (const PowerEvent& known : kPowerEvents)
        if (known.event == event) return &known;
    return nullptr;
}
}  // namespace

unsigned __stdcall AsioTwHda::WndprocThread(void* self) {
    AsioTwHda* driver = static_cast<AsioTwHda*>(self);
    driver->_latency_message = RegisterWindowMessageA(kLatencyChangedMessage);
    HWND window = CreateWindowExA(0, MAKEINTATOM(driver->_power_class_atom), kPowerWindowName, WS_OVERLAPPEDWINDOW,
                                  CW_USEDEFAULT, 0, CW_USEDEFAULT, 0, nullptr, nullptr, GetModuleHandleA(nullptr),
                                  nullptr);
    if (window) {
        SetWindowLongA(window, 0, reinterpret_cast<LONG>(driver));
    } else {
        // The thread still serves its queue, so that the quit request finds it.
        const DWORD error = GetLastError();
        if (TraceFlags.load(std::memory_order_acquire) & kTraceWindowFailure)
            DebugTrace("!AsioTwHda::_wndproc_thread: *** FATAL ERROR: CreateWindow() failed; %u (0x%X)",
                       static_cast<unsigned>(error), static_cast<unsigned>(error));
    }

    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
    return 0;
}

LRESULT CALLBACK AsioTwHda::PowerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The driver's address is stored right after creation, before the thread reads its queue.
    AsioTwHda* driver = reinterpret_cast<AsioTwHda*>(GetWindowLongA(window, 0));
    // The message is 0 until the thread has registered it, and 0 is WM_NULL.
    if (driver && driver->_latency_message && message == driver->_latency_message) driver->LatencySettingChanged();
    const PowerEvent* power = message == WM_POWERBROADCAST ? FindPowerEvent(wParam) : nullptr;
    if (driver && power) {
        driver->_log.Line("power event {}", power->name);
        const uint32_t flags = driver->_power_flags;
        if (power->sets) {
            if (!flags) driver->PowerSuspend();
            driver->_power_flags = flags | power->sets;
        } else {
            driver->_power_flags = flags & ~power->clears;
            if (flags && !driver->_power_flags) driver->PowerResume();
        }
    }
    // A suspend query is answered as the default procedure answers it.
    return DefWindowProcA(window, message, wParam, lParam);
}

void AsioTwHda::PowerSuspend() {
    LockState();
    _asleep = true;
    ResetEvent(_awake);
    if (_state == Running) {
        // The callback thread issues no further kernel wait (see HoldWhileSuspended).
        _suspended = 1;
        _log.Line(StopKernelStream() ? "power suspension: stream stopped until the resume"
                                     : "power suspension: the kernel driver refused to stop, the outputs play silence");
        PublishStatus();
    } else {
        _log.Line("power suspension: nothing streams");
    }
    UnlockState();
}

void AsioTwHda::PowerResume() {
    LockState();
    if (_state == Running && _suspended) {
        // The stream goes on from the position and half where it stood: no priming, but the
        // time stamps count from the restart.
        TakeTimeReference();
        // A kernel stream that refused to stop at the suspend has played on (silence): it is
        // stopped first, so that it restarts at half 0 like any other.
        bool restarted = StopKernelStream();
        // The kernel driver restarts at half 0: the callback thread learns of the new run from
        // _kernel_runs, which no wait of its own can overtake (see CallbackThread).
        AcquireSRWLockExclusive(&_restart_lock);
        restarted = restarted && SendKernelRequest(IOCTL_ASIO_START, nullptr, 0, &_position, sizeof _position);
        if (restarted) {
            StartRunClock();
            ++_kernel_runs;
            // The half that played before the suspension is not judged: the first wait of the
            // new run must leave before its first half is due.
            StoreWhole(&_next_due, _run_clock.StartedAt() + _run_clock.PeriodTicks());
        }
        ReleaseSRWLockExclusive(&_restart_lock);
        if (restarted) {
            _kernel_running = true;
            _suspended = 0;
            _log.Line("power resume: stream restarted at half 0");
            PublishStatus();
        } else {
            _log.Line("power resume: the kernel driver refused to restart, the stream is stopped");
            // Prepared again, so the gate closes as after a stop. _suspended stays set: a stop
            // that waited for this resume goes on as if it had stopped the stream itself.
            _state = Prepared;
            PublishQueries();
            _stream_gate.Close();
        }
        _reference_position = _position;
    }
    _asleep = false;
    SetEvent(_awake);
    UnlockState();
}

// The control panel saved a new preferred latency. A host whose preferred buffer size changes
// by it is asked to reset, as a hardware driver does when its settings change under the host.
void AsioTwHda::LatencySettingChanged() {
    const uint32_t latency = ReadPreferredLatency();
    const long before = ComputeSizes(_sample_rate, Granule(), _buffers_latency).preferred;
    const long after = ComputeSizes(_sample_rate, Granule(), latency).preferred;
    _buffers_latency = latency;
    _log.Line("preferred latency setting changed to {} us: preferred buffer size {} -> {} samples", latency, before,
              after);
    if (after != before) RequestReset();
}

// The request reaches the host on a thread of its own that holds the object: hosts often act on
// it at once, and from there any call may wait (for the switch, for this window thread) and a
// last Release is deferred to the end of the request. A request that comes while one is being
// delivered is delivered once more after it.
void AsioTwHda::RequestReset() {
    if (InterlockedIncrement(&_reset_requests) != 1) return;
    if (!TryTakeHold()) {
        _reset_requests = 0;
        return;
    }
    if (StartModuleThread(ResetRequestThread, this)) return;
    _reset_requests = 0;
    DropHold();
}

DWORD WINAPI AsioTwHda::ResetRequestThread(void* self) {
    AsioTwHda* driver = static_cast<AsioTwHda*>(self);
    LONG delivered = driver->_reset_requests;
    for (;;) {
        // From inside the request the host may do what it does from any thread of its own.
        bool sent = false;
        const long answer = driver->QueryHostSelector(kAsioResetRequest, HostCall::kOpen, &sent);
        if (sent) driver->_log.Line("reset request (kAsioResetRequest) sent to the host, which answered {}", answer);
        const LONG now = InterlockedCompareExchange(&driver->_reset_requests, 0, delivered);
        if (now == delivered) break;
        delivered = now;
    }
    driver->DropHold();  // it may tear the object down, on this thread
    EndModuleThread();
}

void AsioTwHda::StopPowerWindowThread() {
    if (_wndproc_thread_handle) {
        // A thread that has not yet created its window has no message queue, and the post fails.
        while (!PostThreadMessageA(_wndproc_thread_id, WM_QUIT, 0, 0) &&
               WaitForSingleObject(_wndproc_thread_handle, kQuitRetryMs) == WAIT_TIMEOUT) {
        }
        WaitForSingleObjectEx(_wndproc_thread_handle, INFINITE, FALSE);
        CloseHandle(_wndproc_thread_handle);
        _wndproc_thread_handle = nullptr;
    }
    _wndproc_thread_id = 0;
    _suspended = 0;
    // A suspension the thread stood for ends with it: the next window starts awake.
    _power_flags = 0;
    _asleep = false;
    if (_awake) SetEvent(_awake);
}
