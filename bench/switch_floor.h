// The floor under the driver's cost per buffer switch: what a callback thread's pass costs with
// no driver logic in it, timed as the simulated kernel driver times the driver (from a wait's
// completion to the next request on the handle), on a kernel stream of its own.
#pragma once

#include <cstdint>
#include <vector>

enum class FloorLoop {
    // What every pass must do: the synchronisation below, and the half's audio moved between
    // the stream buffer and host buffers of the active channels by the driver's own copies,
    // around the benchmark host's part (filling the outputs' half), whose time is taken off as
    // the host callback's is off the driver's.
    kPass,
    // The driver's per-pass synchronisation around each wait: the stream gate's EnterPass and
    // LeavePass, the restart lock taken and released, the running state read.
    kSynchronised,
    // The wait request alone, back to back.
    kRequestOnly,
};

// Times `passes` passes over halves of PCM at `rate` with the channels of the masks active,
// waits completing at once (the caller sets fast pacing), on a thread at the driver's callback
// priority. Returns each pass's turnaround in nanoseconds, `passes` of them; empty, with the
// reason printed, when the stream could not be run.
std::vector<double> MeasureFloor(FloorLoop loop, uint32_t rate, uint32_t input_mask, uint32_t output_mask,
                                 long buffer_size, long passes);

// The turnarounds the simulated kernel driver recorded since the last read, in nanoseconds,
// oldest first; reading forgets them.
std::vector<double> ReadTurnarounds();
