/*
 * Measures how long the callback thread takes from a half's completion to its next wait, and
 * gathers the results per run and per set of buffers. StartRun clears the run's figures and
 * PlaceRun sets the clock, which must come before a deadline is set because deadlines add the
 * clock's period. JudgeDeparture then uses up the pending deadline and CountSwitch counts the
 * exchange. ReportRun folds the run into the totals that ReportBuffers logs and clears.
 */
#include "engine/stream_figures.h"

#include "diagnostics/driver_log.h"
#include "status/status_slot.h"

namespace {
constexpr uint64_t kLoggedLateBuffers = 10;
}  // namespace

// CountIn must have been called first, since the status counters are written here without a null
// test.
void StreamFigures::StartRun(LONG kernel_runs) {
    _switches = 0;
    _late_buffers = 0;
    _counters->switches.store(0, std::memory_order_release);
    _counters->late_buffers.store(0, std::memory_order_release);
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
    // Clearing the deadline means it is judged once; another call before a new one is set returns
    // false.
    _next_due.store(0, std::memory_order_relaxed);
    const uint64_t now = PerformanceTicks();
    // Taking one period off the deadline gives back the completion time. With a period of 100
    // ticks, a half completed at 1000 is due at 1100; leaving at 1130 gives a pass of 130 ticks,
    // 30 of them late. Leaving at exactly 1100 is still on time.
    const int64_t pass = static_cast<int64_t>(now - (due - _run_clock.PeriodTicks()));
    if (pass > _longest_pass) _longest_pass = pass;
    if (now <= due) return false;
    _counters->late_buffers.store(++_late_buffers, std::memory_order_release);
    // The first few of a run are told one by one; the run's figures count them all.
    if (_late_buffers <= kLoggedLateBuffers)
        _log.Line("late buffer: switch {} of the run ended {} ms after the next half was due", _switches,
                  _run_clock.Milliseconds(static_cast<int64_t>(now - due)));
    return true;
}

void StreamFigures::CountSwitch() { _counters->switches.store(++_switches, std::memory_order_release); }

void StreamFigures::ReportRun(LONG kernel_runs, LONG failed_waits) {
    const double seconds = _run_clock.Milliseconds(static_cast<int64_t>(PerformanceTicks() - _run_started)) / 1000;
    const LONG restarts = kernel_runs - _runs_at_start;
    const uint64_t switches = _switches;
    const uint64_t late_buffers = _late_buffers;
    _log.Line("stream run ended: {} s, switches {}, late buffers {}, longest from a half's completion to the next "
              "wait {} ms (period {} ms), power restarts {}, failed waits {}",
              seconds, switches, late_buffers, _run_clock.Milliseconds(_longest_pass),
              _run_clock.Milliseconds(_run_clock.PeriodTicks()), restarts, failed_waits);
    BuffersFigures& all = _buffers_figures;
    ++all.runs;
    all.seconds += seconds;
    all.switches += switches;
    all.late_buffers += late_buffers;
    // The longest pass is a maximum over the runs, while the other totals are sums.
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
