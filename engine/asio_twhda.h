// The driver object: the one object an ASIO host holds for the codec. It is the IASIO face and
// the state machine; its parts own the rest: the kernel channel, the stream's resources, position
// and figures, the callback thread, the power window, the host's side and the published state.
// The rules of threads, locks and calls into the host are in engine/concurrency.md.
#pragma once

#include <windows.h>
#include <cstdint>

#include "asio/asio.h"
#include "common/com_object.h"
#include "common/kernel_protocol.h"
#include "diagnostics/driver_log.h"
#include "engine/callback_thread.h"
#include "engine/host_call.h"
#include "engine/host_side.h"
#include "engine/kernel_channel.h"
#include "engine/object_holds.h"
#include "engine/power_window.h"
#include "engine/published_state.h"
#include "engine/release_gate.h"
#include "engine/stream_figures.h"
#include "engine/stream_gate.h"
#include "engine/stream_position.h"
#include "engine/stream_resources.h"
#include "mixer/mixer_control.h"
#include "status/status_slot.h"

class AsioTwHda : public IASIO, public ComObjectBase, private PowerEvents, private StreamPasses {
public:
    AsioTwHda(IUnknown* outer, HRESULT* result);
    ~AsioTwHda() override;

    // IUnknown face of IASIO: forwarded to the controlling unknown.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID iid, void** out) override;

    ASIOBool ASIO_METHOD init(void* sysHandle) override;
    void ASIO_METHOD getDriverName(char* name) override;
    long ASIO_METHOD getDriverVersion() override;
    void ASIO_METHOD getErrorMessage(char* string) override;
    ASIOError ASIO_METHOD start() override;
    ASIOError ASIO_METHOD stop() override;
    ASIOError ASIO_METHOD getChannels(long* numInputChannels, long* numOutputChannels) override;
    ASIOError ASIO_METHOD getLatencies(long* inputLatency, long* outputLatency) override;
    ASIOError ASIO_METHOD getBufferSize(long* minSize, long* maxSize, long* preferredSize,
                                        long* granularity) override;
    ASIOError ASIO_METHOD canSampleRate(ASIOSampleRate sampleRate) override;
    ASIOError ASIO_METHOD getSampleRate(ASIOSampleRate* sampleRate) override;
    ASIOError ASIO_METHOD setSampleRate(ASIOSampleRate sampleRate) override;
    ASIOError ASIO_METHOD getClockSources(ASIOClockSource* clocks, long* numSources) override;
    ASIOError ASIO_METHOD setClockSource(long reference) override;
    ASIOError ASIO_METHOD getSamplePosition(ASIOSamples* sPos, ASIOTimeStamp* tStamp) override;
    ASIOError ASIO_METHOD getChannelInfo(ASIOChannelInfo* info) override;
    ASIOError ASIO_METHOD createBuffers(ASIOBufferInfo* bufferInfos, long numChannels, long bufferSize,
                                        ASIOCallbacks* callbacks) override;
    ASIOError ASIO_METHOD disposeBuffers() override;
    ASIOError ASIO_METHOD controlPanel() override;
    ASIOError ASIO_METHOD future(long selector, void* opt) override;
    ASIOError ASIO_METHOD outputReady() override;

    // The stream's buffers and copies, for the benchmark.
    StreamResources& Stream() { return _stream; }

private:
    // The one entry of every IASIO method (logged_calls.cpp), from its first instruction to its
    // last: holds the object, so that a last Release from inside the call tears it down only once
    // the call has returned, and leaves the thread's last error as the call left it.
    class Entry {
    public:
        explicit Entry(AsioTwHda* driver) : _driver(driver), _held(driver->_holds.TryTakeHold()) {}
        ~Entry();
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;

    private:
        AsioTwHda* const _driver;
        // False only for a call that a host makes from inside a switch after its last Release:
        // the teardown is under way and waits for that switch.
        const bool _held;
    };

    // What the IASIO methods do. The methods themselves log or count each call (logged_calls.cpp).
    ASIOBool ConnectCodec();
    ASIOError StartStreaming();
    ASIOError StopStreaming();
    ASIOError AnswerChannels(long* numInputChannels, long* numOutputChannels);
    ASIOError AnswerLatencies(long* inputLatency, long* outputLatency);
    ASIOError AnswerBufferSize(long* minSize, long* maxSize, long* preferredSize, long* granularity);
    ASIOError AnswerCanSampleRate(ASIOSampleRate sampleRate);
    ASIOError AnswerSampleRate(ASIOSampleRate* sampleRate);
    ASIOError ChangeSampleRate(ASIOSampleRate sampleRate);
    ASIOError AnswerClockSources(ASIOClockSource* clocks, long* numSources);
    ASIOError SelectClockSource(long reference);
    ASIOError AnswerChannelInfo(ASIOChannelInfo* info);
    ASIOError MakeBuffers(ASIOBufferInfo* bufferInfos, long numChannels, long bufferSize, ASIOCallbacks* callbacks);
    ASIOError ReleaseBuffers();
    ASIOError LaunchControlPanel();
    ASIOError CarryOutSelector(long selector, void* opt);
    ASIOError AnswerSamplePosition(ASIOSamples* sPos, ASIOTimeStamp* tStamp);
    ASIOError AnswerOutputReady();

    // The log's line for a call from the host: `format` has the call's arguments, then " -> {}{}{}"
    // for its result and, on failure, the message. From inside the buffer switch a call is only
    // counted, except the first few failures of a stream run.
    template <typename... Args>
    void LogResult(bool failed, const char* result, const char* format, const Args&... args);
    template <typename... Args>
    ASIOError LogCall(ASIOError result, const char* format, const Args&... args);
    // The same for a question, which is logged only when it fails.
    template <typename... Args>
    ASIOError LogQuestion(ASIOError result, const char* format, const Args&... args);
    // What the driver tells the log and the live status (reports.cpp).
    void ReportMade();
    static void ReportLogStopped(void* self);
    void ReportDestroyed();
    void ReportCodec(const char* path);

    // Around every control call: takes the control lock, except on a thread inside a call into
    // the host, which never waits for it. The wait ends when the host lets go of the object
    // meanwhile: a thread inside a call into the host that the last Release waits for may be
    // waiting here.
    class ControlCall {
    public:
        explicit ControlCall(AsioTwHda* driver);
        ~ControlCall();
        ControlCall(const ControlCall&) = delete;
        ControlCall& operator=(const ControlCall&) = delete;

    private:
        AsioTwHda* const _driver;
        bool _locked = false;
    };

    // The host's last reference went: no switch reaches it any more, and the object goes once
    // no thread is inside it (the last hold).
    void Destroy() override;
    static void Teardown(void* self);
    static DWORD WINAPI TeardownThread(void* self);
    // For a call that would wait for, or remake what is used by, the call into the host it is
    // made from: ASE_InvalidMode and "ASIO <operation> failure: called from <that call>" when
    // this thread is inside one; ASE_OK otherwise.
    ASIOError RefuseInsideHostCall(const char* operation);
    // For a control call once the host has let go of the object: ASE_InvalidMode and "ASIO
    // <operation> failure: the host has released the driver"; ASE_OK before.
    ASIOError RefuseAfterRelease(const char* operation);

    DWORD LockState();
    BOOL UnlockState();
    // Takes the state lock once the gate is settled (no switch in the host, none beginning) and,
    // with `awake`, no power suspension is in effect; waits for neither with the lock held.
    void LockStateSettled(bool awake);
    // The queries' record, from the members as they stand; under the state lock.
    void PublishQueries();
    ASIOError ComputeBufferSizes(long* minimum, long* maximum, long* preferred, long* granularity);
    ASIOError Fail(const char* message, ASIOError result);
    uint32_t SampleRate() const { return _sample_rate.load(std::memory_order_acquire); }

    // Whether this thread's calls into the log count as calls from inside the buffer switch:
    // the priming calls, and everything on the callback thread.
    bool InsideSwitch() const;

    // Buffers: the steps of createBuffers, each failing with its message, and the release of
    // everything they made.
    bool IsValidBufferSize(long size);
    ASIOError CreateStream(ASIOBufferInfo* bufferInfos, long numChannels, long bufferSize, ASIOCallbacks* callbacks);
    ASIOError StartStreamThreads();
    void ReleaseStreamResources();

    // Streaming.
    ASIOError StartLocked();
    // Ends a running stream for the host: Prepared, the gate closed, the kernel stream stopped;
    // false when the kernel driver refused to stop. Under the state lock.
    bool StopLocked();
    void SettleAfterStop(bool stopped);
    // One buffer switch: the priming calls of start, and each pass of the callback thread.
    void DoBufferSwitch() override;
    // Places the kernel stream's run, whose START has just returned, on this process's clock;
    // under the restart lock or with no pass running.
    void StartRunClock();
    // What each pass of the callback thread asks (streaming.cpp).
    bool Suspended() const override;
    void HoldWhileSuspended() override;
    bool Streaming() const override;
    void PauseAfterFailedWait() override;

    // What power events, and a new preferred latency, do to the stream (power_events.cpp).
    void PowerSuspend() override;
    void PowerResume() override;
    void LatencySettingChanged() override;

    // Selectors.
    ASIOError SetIoFormat(ASIOIoFormat* format);

    // Each member says what guards it. "Control lock": changed only by control calls, which hold
    // it; "state lock": changed only under it. The parts say the same of their own members.

    // The troubleshooting log and this object's record in the live status: made by the
    // constructor before any thread starts, and each safe from any thread.
    DriverLog _log;
    StatusSlot _status;
    // The control lock, a mutex so that its wait can end at the release (ControlCall).
    HANDLE _control_mutex = CreateMutexA(nullptr, FALSE, nullptr);
    // The state lock: created by init, closed by the destructor (LockState).
    HANDLE _state_mutex = nullptr;
    // Closed when the host lets go of the object (Destroy); its own lock inside.
    ReleaseGate _release_gate;
    ObjectHolds _holds{Teardown, this};

    // The driver's state: changed by control calls under the control and state locks, and by the
    // window thread under the state lock after a failed power restart; read by any thread.
    std::atomic<DriverState> _state{Invalid};
    // The kernel driver's answer to init's GET_INFO: written by init under the control lock,
    // before any driver thread starts, and read-only after.
    DriverInfo _driver_info = {};
    const int32_t _pcm_sample_type = ASIOSTInt32LSB;
    const int32_t _dsd_sample_type = ASIOSTDSDInt8LSB1;
    // Changed by control calls under the state lock; read by the driver's threads (SampleRate).
    std::atomic<uint32_t> _sample_rate{44100};
    // Samples per buffer half, and the latencies reported: set by the constructor and by
    // createBuffers under the control lock, before the callback thread starts.
    int32_t _buffer_size = 0;
    int32_t _input_latency = 0;
    int32_t _output_latency = 0;
    // The preferred latency setting when the buffers were created or last announced: the window
    // thread's, set by createBuffers before it starts.
    uint32_t _buffers_latency = 0;
    // A power event stopped the stream: set and cleared under the state lock (and by disposeBuffers
    // once the window thread has ended); read by the callback thread each pass.
    std::atomic<LONG> _suspended{0};

    // The parts. Declared before the kernel channel, the stream resources go once the device is closed.
    StreamResources _stream{_kernel, _driver_info};
    KernelChannel _kernel{_log};
    HostSide _host{this, _release_gate, _holds, _log};
    PublishedState _published{_log, _status};
    // The gate between the control side and the callback thread: opened and closed under the state lock.
    StreamGate _stream_gate;
    // The stream run's figures, from start to stop, kept across power restarts.
    StreamFigures _figures{_log};
    StreamPosition _stream_position;
    PowerWindow _power{this, *this, _log};
    CallbackThread _callback_thread{{*this, _stream_gate, _kernel, _stream_position, _figures, _host, _log, _status}};
    // The mixer, switched under _mixer_lock: future's selectors come from any thread, the switch included.
    MixerControl _mixer;
    SRWLOCK _mixer_lock = SRWLOCK_INIT;

    // Calls counted rather than logged: many a second, or from inside the buffer switch. Any thread
    // counts; start resets the failures of its run.
    std::atomic<LONG> _position_calls{0};
    std::atomic<LONG> _output_ready_calls{0};
    std::atomic<LONG> _calls_in_switch{0};
    std::atomic<LONG> _failures_in_switch{0};
};

IInnerUnknown* CreateAsioTwHda(IUnknown* outer, HRESULT* result);
