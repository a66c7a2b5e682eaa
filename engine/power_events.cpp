// What a power suspension and resume, and a new preferred latency, do to the driver object. A
// suspend stops a running kernel stream and a resume restarts it where it stood; start and stop
// from host threads wait out the suspension. The host is not told of either.
#include "engine/asio_twhda.h"

#include "common/buffer_sizes.h"
#include "common/settings.h"

void AsioTwHda::PowerSuspend() {
    LockState();
    _power.MarkAsleep();
    if (_state == Running) {
        // The callback thread issues no further kernel wait (see HoldWhileSuspended).
        _suspended = 1;
        _log.Line(_stream.StopKernelStream()
                      ? "power suspension: stream stopped until the resume"
                      : "power suspension: the kernel driver refused to stop, the outputs play silence");
        _published.PublishStatus(_suspended != 0);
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
        _stream_position.TakeTimeReference();
        // A kernel stream that refused to stop at the suspend has played on (silence): it is
        // stopped first, so that it restarts at half 0 like any other.
        bool restarted = _stream.StopKernelStream();
        // The kernel driver restarts at half 0: the callback thread learns of the new run from
        // the count of runs, which no wait of its own can overtake.
        {
            CallbackThread::Restart restart(_callback_thread);
            restarted = restarted && _stream.StartKernelStream(_stream_position.Reply());
            if (restarted) {
                StartRunClock();
                restart.Restarted();
                // The half that played before the suspension is not judged: the first wait of the
                // new run must leave before its first half is due.
                _figures.ExpectFirstHalf();
            }
        }
        if (restarted) {
            _suspended = 0;
            _log.Line("power resume: stream restarted at half 0");
            _published.PublishStatus(_suspended != 0);
        } else {
            _log.Line("power resume: the kernel driver refused to restart, the stream is stopped");
            // Prepared again, so the gate closes as after a stop. _suspended stays set: a stop
            // that waited for this resume goes on as if it had stopped the stream itself.
            _state = Prepared;
            PublishQueries();
            _stream_gate.Close();
        }
        _stream_position.ReferenceKernelTime();
    }
    _power.MarkAwake();
    UnlockState();
}

// The control panel saved a new preferred latency. A host whose preferred buffer size changes
// by it is asked to reset, as a hardware driver does when its settings change under the host.
void AsioTwHda::LatencySettingChanged() {
    const uint32_t latency = ReadPreferredLatency();
    const long before = ComputeSizes(SampleRate(), _stream.Granule(), _buffers_latency).preferred;
    const long after = ComputeSizes(SampleRate(), _stream.Granule(), latency).preferred;
    _buffers_latency = latency;
    _log.Line("preferred latency setting changed to {} us: preferred buffer size {} -> {} samples", latency, before,
              after);
    if (after != before) _host.RequestReset();
}
