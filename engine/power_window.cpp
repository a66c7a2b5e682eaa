#include "engine/power_window.h"

#include <process.h>

#include "common/settings.h"
#include "common/trace.h"
#include "diagnostics/driver_log.h"

namespace {
constexpr char kPowerWindowClass[] = "tw_asio_power_window_class";
constexpr char kPowerWindowName[] = "tw_asio_power_window";
// Pause between quit requests to a thread that has no message queue yet.
constexpr DWORD kQuitRetryMs = 10;

// Bits of _power_flags.
enum : uint32_t {
    kSuspendPending = 1u << 0,
    kStandbyPending = 1u << 1,
};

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

PowerWindow::~PowerWindow() {
    CloseAwakeEvent();
    if (_power_class_atom) UnregisterClassA(MAKEINTATOM(_power_class_atom), GetModuleHandleA(nullptr));
    _power_class_atom = 0;
}

bool PowerWindow::CreateAwakeEvent() {
    _awake = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    return _awake != nullptr;
}

void PowerWindow::CloseAwakeEvent() {
    if (_awake) CloseHandle(_awake);
    _awake = nullptr;
}

bool PowerWindow::RegisterWindowClass() {
    WNDCLASSA window_class = {};
    window_class.lpfnWndProc = PowerWindowProc;
    window_class.cbWndExtra = sizeof(LONG);
    window_class.hInstance = GetModuleHandleA(nullptr);
    window_class.lpszClassName = kPowerWindowClass;
    _power_class_atom = RegisterClassA(&window_class);
    return _power_class_atom != 0;
}

bool PowerWindow::Start() {
    _wndproc_thread_handle =
        reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, WndprocThread, this, 0, &_wndproc_thread_id));
    return _wndproc_thread_handle != nullptr;
}

void PowerWindow::StopPowerWindowThread() {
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
    _power_flags = 0;
    MarkAwake();
}

void PowerWindow::MarkAsleep() {
    _asleep = true;
    ResetEvent(_awake);
}

void PowerWindow::MarkAwake() {
    _asleep = false;
    if (_awake) SetEvent(_awake);
}

unsigned __stdcall PowerWindow::WndprocThread(void* self) {
    PowerWindow* power = static_cast<PowerWindow*>(self);
    power->_latency_message = RegisterWindowMessageA(kLatencyChangedMessage);
    HWND window = CreateWindowExA(0, MAKEINTATOM(power->_power_class_atom), kPowerWindowName, WS_OVERLAPPEDWINDOW,
                                  CW_USEDEFAULT, 0, CW_USEDEFAULT, 0, nullptr, nullptr, GetModuleHandleA(nullptr),
                                  nullptr);
    if (window) {
        // The first extra word holds the driver object's address, by which its window is found;
        // the window's user data, the part that serves its messages.
        SetWindowLongA(window, 0, reinterpret_cast<LONG>(power->_driver));
        SetWindowLongA(window, GWL_USERDATA, reinterpret_cast<LONG>(power));
    } else {
        // The thread still serves its queue, so that the quit request finds it, and the stream
        // runs on without power events.
        const DWORD error = GetLastError();
        if (TraceFlags.load(std::memory_order_acquire) & kTraceWindowFailure)
            DebugTrace(
                "!AsioTwHda::_wndproc_thread: CreateWindow() failed; %u (0x%X); no power events reach the driver",
                static_cast<unsigned>(error), static_cast<unsigned>(error));
    }

    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
    return 0;
}

LRESULT CALLBACK PowerWindow::PowerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Stored right after creation, before the thread reads its queue.
    PowerWindow* power = reinterpret_cast<PowerWindow*>(GetWindowLongA(window, GWL_USERDATA));
    // The message is 0 until the thread has registered it, and 0 is WM_NULL.
    if (power && power->_latency_message && message == power->_latency_message)
        power->_events.LatencySettingChanged();
    if (power && message == WM_POWERBROADCAST) power->OnPowerBroadcast(wParam);
    // A suspend query is answered as the default procedure answers it.
    return DefWindowProcA(window, message, wParam, lParam);
}

void PowerWindow::OnPowerBroadcast(WPARAM event) {
    const PowerEvent* power = FindPowerEvent(event);
    if (!power) return;
    _log.Line("power event {}", power->name);
    const uint32_t flags = _power_flags;
    if (power->sets) {
        if (!flags) _events.PowerSuspend();
        _power_flags = flags | power->sets;
    } else {
        _power_flags = flags & ~power->clears;
        if (flags && !_power_flags) _events.PowerResume();
    }
}
