// What the driver tells the troubleshooting log and the live status: the object's life, the codec
// found, each state, failed kernel requests, and the figures of each stream run. Every line here
// may come from any thread, the callback thread included: the log formats nothing on the caller's
// thread and never waits, and the status is written whole without waiting for a reader.
#include "engine/asio_twhda.h"

#include <cstring>

#include "version.h"

namespace {

const char* StateName(DriverState state) {
    switch (state) {
    case Loaded:
        return "loaded";
    case Initialized:
        return "initialised";
    case Prepared:
        return "prepared";
    case Running:
        return "running";
    default:
        return "invalid";
    }
}

StatusState StatusOf(DriverState state, bool suspended) {
    switch (state) {
    case Initialized:
        return StatusState::Initialised;
    case Prepared:
        return StatusState::Prepared;
    case Running:
        return suspended ? StatusState::Suspended : StatusState::Running;
    default:
        return StatusState::Loaded;
    }
}

const char* RequestName(DWORD code) {
    switch (code) {
    case IOCTL_ASIO_GET_INFO:
        return "IOCTL_ASIO_GET_INFO";
    case IOCTL_ASIO_CREATE_STREAM:
        return "IOCTL_ASIO_CREATE_STREAM";
    case IOCTL_ASIO_START:
        return "IOCTL_ASIO_START";
    case IOCTL_ASIO_WAIT_BUFFER:
        return "IOCTL_ASIO_WAIT_BUFFER";
    case IOCTL_ASIO_STOP:
        return "IOCTL_ASIO_STOP";
    default:
        return "IOCTL_ASIO_DESTROY_STREAM";
    }
}

uint32_t CountBits(uint32_t mask) {
    uint32_t count = 0;
    for (; mask; mask &= mask - 1) ++count;
    return count;
}

}  // namespace

void AsioTwHda::ReportMade() {
    // Claimed first: a log that cannot be kept says so in the status, also during its Open.
    _status.Claim();
    _counters = _status.Counters();
    _log.Open(ReportLogStopped, this);
    if (const char* why = _status.Unavailable()) _log.Line("the live status is not available: {}", why);
    char program[MAX_PATH];
    HostProgramName(program, sizeof program);
    _log.Line("driver object made in {}, driver version {}", program, ASIOTWHD_VERSION_STRING);
    PublishStatus();
}

// On the log's writer thread, once; takes only the status's leaf lock.
void AsioTwHda::ReportLogStopped(void* self) {
    static_cast<AsioTwHda*>(self)->_status.SetNotes(kStatusNoteLogStopped, kStatusNoteLogStopped);
}

void AsioTwHda::ReportDestroyed() {
    _log.Line("driver object destroyed; calls counted, not logged: getSamplePosition {}, outputReady {}, other calls "
              "from inside the buffer switch {}",
              static_cast<LONG>(_position_calls), static_cast<LONG>(_output_ready_calls),
              static_cast<LONG>(_calls_in_switch));
    _log.Close();
    _status.Free();
}

void AsioTwHda::ReportCodec(const char* path) {
    _log.Line("codec found at {}: {} inputs, {} outputs, rate mask {x}, DSD {}", path, _driver_info.input_channels,
              _driver_info.output_channels, _driver_info.rate_mask, _driver_info.dsd_capable ? "yes" : "no");
}

// Under the state lock, from PublishQueries.
void AsioTwHda::ReportState() {
    if (_state != _reported_state)
        _log.Line("state {} -> {}", StateName(_reported_state), StateName(_state));
    _reported_state = _state;
    PublishStatus();
}

void AsioTwHda::PublishStatus() {
    const QueryState queries = _queries.Read();
    StatusFields fields = {};
    fields.state = StatusOf(queries.state, _suspended != 0);
    fields.sample_rate = queries.dsd ? kDsdRate : queries.sample_rate;
    fields.dsd = queries.dsd;
    fields.buffer_size = queries.state >= Prepared ? queries.buffer_size : 0;
    fields.inputs = CountBits(queries.active_inputs);
    fields.outputs = CountBits(queries.active_outputs);
    lstrcpynA(fields.last_error, _error_message.Read().text, sizeof fields.last_error);
    _status.Publish(fields);
}

void AsioTwHda::ReportKernelFailure(DWORD code, DWORD error) {
    // A failing wait fails again every period: its first failure of a run is told, the others counted.
    if (code == IOCTL_ASIO_WAIT_BUFFER && ++_failed_waits > 1) return;
    _log.Line("kernel request {} ({x}) failed: system error {e}", RequestName(code), code, error);
}

void AsioTwHda::ReportRunFigures() {
    const double seconds = _run_clock.Milliseconds(static_cast<int64_t>(PerformanceTicks() - _run_started)) / 1000;
    const LONG restarts = _kernel_runs - _runs_at_start;
    const uint64_t switches = _counters->switches.load(std::memory_order_acquire);
    const uint64_t late_buffers = _counters->late_buffers.load(std::memory_order_acquire);
    _log.Line("stream run ended: {} s, switches {}, late buffers {}, longest from a half's completion to the next "
              "wait {} ms (period {} ms), power restarts {}, failed waits {}",
              seconds, switches, late_buffers, _run_clock.Milliseconds(_longest_pass),
              _run_clock.Milliseconds(_run_clock.PeriodTicks()), restarts, _failed_waits);
    BuffersFigures& all = _buffers_figures;
    ++all.runs;
    all.seconds += seconds;
    all.switches += switches;
    all.late_buffers += late_buffers;
    if (_longest_pass > all.longest_pass) all.longest_pass = _longest_pass;
    all.power_restarts += restarts;
}

void AsioTwHda::ReportBuffersFigures() {
    const BuffersFigures& all = _buffers_figures;
    _log.Line("buffers of {} samples disposed: stream runs {}, {} s, switches {}, late buffers {}, longest from a "
              "half's completion to the next wait {} ms, power restarts {}",
              _buffer_size, all.runs, all.seconds, all.switches, all.late_buffers,
              _run_clock.Milliseconds(all.longest_pass), all.power_restarts);
    memset(&_buffers_figures, 0, sizeof _buffers_figures);
}
