// The figures of the stream's runs: the run's clock, the late buffers judged against it, the
// switches the live status counts, and the totals of every run since the buffers were made, which
// the troubleshooting log tells as each run ends and as the buffers go.
#pragma once

#include <windows.h>
#include <atomic>
#include <cstdint>

#include "engine/run_clock.h"

class DriverLog;
struct StreamCounters;

class StreamFigures {
public:
    explicit StreamFigures(DriverLog& log) : _log(log) {}
    StreamFigures(const StreamFigures&) = delete;
    StreamFigures& operator=(const StreamFigures&) = delete;

    // Where the switches and late buffers are counted: in the live status (StatusSlot::Counters),
    // which outlasts these figures. Set once as the driver object is made.
    void CountIn(StreamCounters* counters) { _counters = counters; }

    // A new run, while no pass runs: nothing counted yet, and `kernel_runs` restarts so far.
    void StartRun(LONG kernel_runs);
    // Places the kernel stream's run, whose START has just returned with `kernel_time`, on this
    // process's clock; its halves last `frames` units at `unit_rate`. While no pass judges, or
    // under the restart lock.
    void PlaceRun(uint64_t kernel_time, uint32_t frames, uint32_t unit_rate);
    // The callback thread's first wait of the run placed last must leave before its first half is due.
    void ExpectFirstHalf() {
        _next_due.store(_run_clock.StartedAt() + _run_clock.PeriodTicks(), std::memory_order_release);
    }
    // The counter reading at which the kernel driver completed the half it dated `kernel_time`.
    uint64_t CompletedAt(uint64_t kernel_time) const { return _run_clock.CompletedAt(kernel_time); }

    // The callback thread's side. The wait after the switch that answered the half completed at
    // `completed_at` must leave within one period of it.
    void ExpectAfter(uint64_t completed_at) {
        _next_due.store(completed_at + _run_clock.PeriodTicks(), std::memory_order_release);
    }
    // Judges the buffer of the last switch as the callback thread's next wait leaves: late when
    // that is after the next half was due, which the kernel driver then finds unanswered. Counts
    // it, tells the first few of a run, and returns whether it was late.
    bool JudgeDeparture();
    void CountSwitch();

    // The run's line, once its last pass has ended; `kernel_runs` and `failed_waits` as they stand.
    void ReportRun(LONG kernel_runs, LONG failed_waits);
    // The line of every run since the buffers of `buffer_size` samples were made, as they go.
    void ReportBuffers(int32_t buffer_size);

private:
    DriverLog& _log;
    // Their values are written by the callback thread alone while the stream runs, and by start
    // while no pass runs.
    StreamCounters* _counters = nullptr;
    // Set by start and a power resume (PlaceRun), read by the callback thread: they never overlap
    // a pass that reads it (the restart lock, or no pass running).
    RunClock _run_clock;
    // When the callback thread's next wait must leave, in counter ticks: one period after the
    // completion of the half it answered last, or after the run began for its first wait; 0 when
    // there is nothing to judge. The callback thread's, but start and a resume set it while no
    // pass judges.
    std::atomic<uint64_t> _next_due{0};
    // The callback thread's while the stream runs; start resets them, the reports read them once
    // the run's last pass has ended.
    uint64_t _switches = 0;      // also stored in the live status's counters
    uint64_t _late_buffers = 0;  // the same
    int64_t _longest_pass = 0;  // counter ticks from a half's completion to the next wait's leaving
    LONG _runs_at_start = 0;    // kernel runs when the stream started
    uint64_t _run_started = 0;  // the counter when it started
    // Every run since the buffers were made; the control call that ends a run adds to it.
    struct BuffersFigures {
        LONG runs = 0;
        double seconds = 0;
        uint64_t switches = 0;
        uint64_t late_buffers = 0;
        int64_t longest_pass = 0;
        LONG power_restarts = 0;
    } _buffers_figures;
};
