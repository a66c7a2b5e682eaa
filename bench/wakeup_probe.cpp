#include "bench/wakeup_probe.h"

#include <process.h>

#include "bench/ticks.h"
#include "sim/twhdsim.h"

WakeupProbe::~WakeupProbe() { Stop(); }

bool WakeupProbe::Start(double period_ms, double seconds) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    _tick_ms = 1000.0 / static_cast<double>(frequency.QuadPart);
    _period_ticks = static_cast<uint64_t>(period_ms / _tick_ms);
    // Written once here, so that no wake-up meets a fresh page (clear keeps the pages).
    _lateness_ms.assign(static_cast<size_t>(1000 * seconds / period_ms) + 1, 0.0);
    _lateness_ms.clear();
    _stop.store(false, std::memory_order_release);
    _begin_ticks = static_cast<uint64_t>(Ticks());
    _thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, Thread, this, 0, nullptr));
    return _thread != nullptr;
}

unsigned __stdcall WakeupProbe::Thread(void* self) {
    WakeupProbe& probe = *static_cast<WakeupProbe*>(self);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    uint64_t due = probe._begin_ticks;
    while (!probe._stop.load(std::memory_order_acquire) && probe._lateness_ms.size() < probe._lateness_ms.capacity()) {
        due += probe._period_ticks;
        TwSimSleepUntil(due);
        probe._lateness_ms.push_back(static_cast<double>(static_cast<uint64_t>(Ticks()) - due) * probe._tick_ms);
    }
    probe._end_ticks = static_cast<uint64_t>(Ticks());
    return 0;
}

WakeupFigures WakeupProbe::Stop() {
    WakeupFigures figures;
    if (!_thread) return figures;
    _stop.store(true, std::memory_order_release);
    WaitForSingleObject(_thread, INFINITE);
    CloseHandle(_thread);
    _thread = nullptr;
    figures.seconds = static_cast<double>(_end_ticks - _begin_ticks) * _tick_ms / 1000;
    const double period_ms = static_cast<double>(_period_ticks) * _tick_ms;
    bool stalled = false;
    for (double late_ms : _lateness_ms) {
        const bool late = late_ms > period_ms;
        if (late && !stalled) ++figures.stalls;
        stalled = late;
    }
    figures.lateness_ms = SpreadOf(_lateness_ms);
    return figures;
}
