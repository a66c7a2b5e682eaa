// What the driver tells the troubleshooting log and the live status of the object's life and the
// codec found. The log formats nothing on the caller's thread and never waits, and the status is
// written whole without waiting for a reader.
#include "engine/asio_twhda.h"

#include "version.h"

void AsioTwHda::ReportMade() {
    // Claimed first: a log that cannot be kept says so in the status, also during its Open.
    _status.Claim();
    _figures.CountIn(_status.Counters());
    _log.Open(ReportLogStopped, this);
    if (const char* why = _status.Unavailable()) _log.Line("the live status is not available: {}", why);
    char program[MAX_PATH];
    HostProgramName(program, sizeof program);
    _log.Line("driver object made in {}, driver version {}", program, ASIOTWHD_VERSION_STRING);
    _published.PublishStatus(false);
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


