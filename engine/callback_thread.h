// The callback thread: from createBuffers to disposeBuffers it waits on the kernel driver for
// each buffer half and has the driver object make the switch, passing the stream gate for each
// pass; it judges each switch's buffer late or in time as its next wait leaves. A power resume
// restarts the kernel stream under the restart lock, which the thread holds around each wait, so
// that it learns of each new run before a half of that run reaches it.
#pragma once

#include <windows.h>
#include <atomic>

class DriverLog;
class HostSide;
class KernelChannel;
class StatusSlot;
class StreamFigures;
class StreamGate;
class StreamPosition;

// What a pass asks of the driver object, on the callback thread.
class StreamPasses {
public:
    // A power suspension holds the stream; while it does, the pass waits for the resume.
    virtual bool Suspended() const = 0;
    virtual void HoldWhileSuspended() = 0;
    // Running for the host, and not suspended: a half delivered now is switched.
    virtual bool Streaming() const = 0;
    virtual void DoBufferSwitch() = 0;
    // No half came.
    virtual void PauseAfterFailedWait() = 0;

protected:
    ~StreamPasses() = default;
};

class CallbackThread {
public:
    struct Parts {
        StreamPasses& passes;
        StreamGate& gate;
        KernelChannel& kernel;
        StreamPosition& position;
        StreamFigures& figures;
        HostSide& host;
        DriverLog& log;
        StatusSlot& status;
    };
    explicit CallbackThread(const Parts& parts) : _parts(parts) {}
    CallbackThread(const CallbackThread&) = delete;
    CallbackThread& operator=(const CallbackThread&) = delete;

    // createBuffers, once the gate exists; disposeBuffers ends the thread and frees the gate.
    bool Start();
    void StopCallbackThread();
    bool IsCallbackThread() const { return GetCurrentThreadId() == _callback_thread_id; }

    // Successful restarts of the kernel stream by power resumes so far.
    LONG KernelRuns() const { return _kernel_runs.load(std::memory_order_acquire); }
    // A power resume holds this around its restart of the kernel stream, and counts a START that
    // the kernel driver took: no wait of the callback thread's can fall between the two.
    class Restart {
    public:
        explicit Restart(CallbackThread& thread) : _thread(thread) {
            AcquireSRWLockExclusive(&thread._restart_lock);
        }
        ~Restart() { ReleaseSRWLockExclusive(&_thread._restart_lock); }
        Restart(const Restart&) = delete;
        Restart& operator=(const Restart&) = delete;
        void Restarted() { _thread._kernel_runs.fetch_add(1); }

    private:
        CallbackThread& _thread;
    };

private:
    static unsigned __stdcall Body(void* self);
    void RunPasses();

    const Parts _parts;
    // Started and stopped by control calls, under the control lock.
    HANDLE _callback_thread_handle = nullptr;
    unsigned _callback_thread_id = 0;
    // Held by the callback thread around each wait and by a resume around its restart.
    SRWLOCK _restart_lock = SRWLOCK_INIT;
    // Changed under the restart lock; start reads it while no pass runs.
    std::atomic<LONG> _kernel_runs{0};
};
