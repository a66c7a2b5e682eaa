#include "engine/callback_thread.h"

#include <process.h>

#include "engine/audio_task.h"
#include "engine/host_side.h"
#include "engine/kernel_channel.h"
#include "engine/stream_figures.h"
#include "engine/stream_gate.h"
#include "engine/stream_position.h"

bool CallbackThread::Start() {
    _callback_thread_handle =
        reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, Body, this, 0, &_callback_thread_id));
    return _callback_thread_handle != nullptr;
}

void CallbackThread::StopCallbackThread() {
    StreamGate& gate = _parts.gate;
    if (gate.Exists()) gate.Shutdown();
    if (_callback_thread_handle) {
        WaitForSingleObjectEx(_callback_thread_handle, INFINITE, FALSE);
        CloseHandle(_callback_thread_handle);
        _callback_thread_handle = nullptr;
    }
    // Thread ids are reused: a later host thread must not pass for this one.
    _callback_thread_id = 0;
    gate.Destroy();
}

unsigned __stdcall CallbackThread::Body(void* self) {
    CallbackThread* thread = static_cast<CallbackThread*>(self);
    // Set in any case: the priority of a thread the audio task refuses, and overridden by the
    // task while the thread is in it.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    // Left, and avrt.dll freed, as the thread returns.
    const AudioTask task;
    task.Report(thread->_parts.log, thread->_parts.status);
    thread->RunPasses();
    return 0;
}

void CallbackThread::RunPasses() {
    StreamPasses& passes = _parts.passes;
    StreamGate& gate = _parts.gate;
    StreamFigures& figures = _parts.figures;
    PositionRecord* const reply = _parts.position.Reply();
    // The kernel run whose halves the position's half counts: start primes at half 0, and a
    // power resume restarts the kernel stream at half 0 as a new run.
    LONG index_run = KernelRuns();
    while (gate.EnterPass()) {
        if (passes.Suspended()) {
            passes.HoldWhileSuspended();
        } else {
            if (figures.JudgeDeparture()) _parts.host.ReportOverload();
            // A resume's restart cannot fall between reading the run and this wait's
            // completion, so the half delivered belongs to `run`.
            AcquireSRWLockExclusive(&_restart_lock);
            const LONG run = KernelRuns();
            const bool delivered =
                _parts.kernel.SendKernelRequest(IOCTL_ASIO_WAIT_BUFFER, nullptr, 0, reply, sizeof *reply);
            // The run's clock stays as it is while the restart lock is held.
            const uint64_t completed_at = figures.CompletedAt(reply->time);
            ReleaseSRWLockExclusive(&_restart_lock);
            if (!delivered) {
                passes.PauseAfterFailedWait();
            } else if (passes.Streaming() && run == KernelRuns()) {
                // A half of a stopped, suspended or since restarted run is dropped.
                if (run != index_run) {
                    _parts.position.RestartAtHalf0();
                    index_run = run;
                }
                passes.DoBufferSwitch();
                // A pass that a stop or a suspension ended has no next half to be late for.
                if (passes.Streaming()) figures.ExpectAfter(completed_at);
            }
        }
        gate.LeavePass();
    }
}
