#include "engine/stream_figures.h"

#include "common/whole64.h"
#include "diagnostics/driver_log.h"
#include "status/status_slot.h"

namespace {
constexpr uint64_t kLoggedLateBuffers = 10;
}  // namespace

void StreamFigures::StartRun(LONG kernel_runs) {
    StoreWhole(&_counters->switches, 0);
    StoreWhole(&_counters->late_buffers, 0);
    _longest_pass = 0;
    _runs_at_start = kernel_runs;
    _run_started = PerformanceTicks();
}

void StreamFigures::PlaceRun(uint64_t kernel_time, uint32_t frames, uint32_t unit_rate) {
    _run_clock.Start(PerformanceTicks(), kernel_time, frames, unit_rate);
}

bool StreamFigures::JudgeDeparture() {
    const uint64_t due = _next_due.load(std::memory_order_acquire);
    if (!due) return false;
    _next_due.store(0, std::memory_order_relaxed);
    const uint64_t now = PerformanceTicks();
    const int64_t pass = static_cast<int64_t>(now - (due - _run_clock.PeriodTicks()));
    if (pass > _longest_pass) _longest_pass = pass;
    if (now <= due) return false;
    const uint64_t late = _counters->late_buffers + 1;
    StoreWhole(&_counters->late_buffers, late);
    // The first few of a run are told one by one; the run's figures count them all.
    if (late <= kLoggedLateBuffers) {
        const uint64_t switches = _counters->switches;
        _log.Line("late buffer: switch {} of the run ended {} ms after the next half was due", switches,
                  _run_clock.Milliseconds(static_cast<int64_t>(now - due)));
    }
    return true;
}

void StreamFigures::CountSwitch() { StoreWhole(&_counters->switches, _counters->switches + 1); }

void StreamFigures::ReportRun(LONG kernel_runs, LONG failed_waits) {
    const double seconds = _run_clock.Milliseconds(static_cast<int64_t>(PerformanceTicks() - _run_started)) / 1000;
    const LONG restarts = kernel_runs - _runs_at_start;
    const uint64_t switches = LoadWhole(&_counters->switches);
    const uint64_t late_buffers = LoadWhole(&_counters->late_buffers);
    _log.Line("stream run ended: {} s, switches {}, late buffers {}, longest from a half's completion to the next "
              "wait {} ms (period {} ms), power restarts {}, failed waits {}",
              seconds, switches, late_buffers, _run_clock.Milliseconds(_longest_pass),
              _run_clock.Milliseconds(_run_clock.PeriodTicks()), restarts, failed_waits);
    BuffersFigures& all = _buffers_figures;
    ++all.runs;
    all.seconds += seconds;
    all.switches += switches;
    all.late_buffers += late_buffers;
    if (_longest_pass > all.longest_pass) all.longest_pass = _longest_pass;
    all.power_restarts += restarts;
}

void StreamFigures::ReportBuffers(int32_t buffer_size) {
    const BuffersFigures& all = _buffers_figures;
    _log.Line("buffers of {} samples disposed: stream runs {}, {} s, switches {}, late buffers {}, longest from a "
              "half's completion to the next wait {} ms, power restarts {}",
              buffer_size, all.runs, all.seconds, all.switches, all.late_buffers,
              _run_clock.Milliseconds(all.longest_pass), all.power_restarts);
    _buffers_figures = BuffersFigures{};
}
