// The driver object: the one object an ASIO host holds for the codec. It owns the kernel
// driver's handle, the state mutex, the audio buffers, the callback and power-window threads
// and the window class, and embeds the mixer control.
#pragma once

#include <windows.h>
#include <cstdint>

#include "asio/asio.h"
#include "com/com_object.h"
#include "engine/kernel_channel.h"
#include "engine/stream_gate.h"
#include "mixer/mixer_control.h"

enum DriverState : int32_t {
    Invalid = 0,
    Loaded = 1,
    Initialized = 2,
    Prepared = 3,
    Running = 4,
};

struct ActiveChannel {
    int32_t channel;  // the host's channel number within its direction
    void* buffer;     // both halves of the host buffer in one block
};

// Bits of _power_flags.
enum : uint32_t {
    kSuspendPending = 1u << 0,
    kStandbyPending = 1u << 1,
};

// Bits of TraceFlags that gate the two trace sites.
enum : uint32_t {
    kTraceWindowFailure = 0x10,
    kTraceConstructor = 0x4000,
};

class AsioTwHda : public IASIO, public ComObjectBase {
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

    // The copies between the stream buffer and the host buffers; public for the benchmark.
    void CopyInputs();
    void CopyOutputs();

private:
    // The host's control calls run one at a time under the control lock. A call made from
    // inside a host callback that the driver made (the buffer switch, the reset request) takes
    // no lock: the thread that holds it may be waiting for that very callback to end (stop and
    // disposeBuffers wait for the switch, disposeBuffers for the window thread), and on the
    // priming calls of start the calling thread holds it already.
    class ControlCall {
    public:
        explicit ControlCall(AsioTwHda* driver);
        ~ControlCall();
        ControlCall(const ControlCall&) = delete;
        ControlCall& operator=(const ControlCall&) = delete;

    private:
        AsioTwHda* const _driver;
        const bool _locked;
    };

    // The last reference went: destroys the object, but never on a thread inside a host
    // callback that the driver made, which the teardown has to wait for.
    void Destroy() override;
    static DWORD WINAPI DestroyThread(void* self);
    // This thread is inside the host's buffer switch, or inside the reset request.
    bool InDriverCallback() const;
    // The refusal of a call that would wait for the thread it is made on, from inside a host
    // callback that the driver made: ASE_InvalidMode, "ASIO <operation>() failure: called from
    // the buffer switch" (or "the reset request").
    ASIOError RefuseInDriverCallback(const char* operation);

    DWORD LockState();
    BOOL UnlockState();
    ASIOError ComputeBufferSizes(long* minimum, long* maximum, long* preferred, long* granularity);
    bool SendKernelRequest(DWORD code, void* input, DWORD input_size, void* output, DWORD output_size);
    ASIOError Fail(const char* message, ASIOError result);
    bool IsDsd() const { return _stream_request.format == kStreamFormatDsd; }
    // Buffer sizes are whole multiples of this many samples.
    uint32_t Granule() const { return IsDsd() ? 16 : 1; }
    // The byte that new buffers, and the inputs at start, are filled with.
    uint8_t Silence() const { return IsDsd() ? 0x96 : 0x00; }

    // Host side (asioMessage selectors).
    long QueryHostSelector(long selector);

    // Buffers: the steps of createBuffers, each failing with its message, and the release of
    // everything they made.
    bool IsValidBufferSize(long size);
    ASIOError CreateBuffersLocked(ASIOBufferInfo* bufferInfos, long numChannels, long bufferSize,
                                  ASIOCallbacks* callbacks);
    const char* AcceptCallbacks(ASIOCallbacks* callbacks);
    ASIOError AddActiveChannels(ASIOBufferInfo* bufferInfos, long numChannels);
    ASIOError AllocateStreamBuffer(uint16_t double_buffer_length);
    ASIOError StartStreamThreads();
    void ReleaseStreamResources();
    void ReleaseStreamBuffer();
    bool DestroyKernelStream();

    // Streaming.
    void DoBufferSwitch();
    bool RunningForSwitch();
    void PauseAfterFailedWait();
    void StopCallbackThread();
    void TakeTimeReference();
    static unsigned __stdcall CallbackThread(void* self);

    // Power events.
    static unsigned __stdcall WndprocThread(void* self);
    static LRESULT CALLBACK PowerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void PowerSuspend();
    void PowerResume();
    void LatencySettingChanged();
    void StopPowerWindowThread();

    // Selectors.
    ASIOError SetIoFormat(ASIOIoFormat* format);

    CRITICAL_SECTION _control_lock;
    SRWLOCK _message_lock;  // _error_message is copied whole, in and out
    SRWLOCK _mixer_lock;    // the mixer is also switched from inside the buffer switch
    // The thread inside the host's buffer-switch callback, and the window thread while it is
    // inside the host's reset request; 0 otherwise.
    volatile DWORD _switch_thread;
    volatile DWORD _reset_request_thread;
    // Keeps this module loaded for the thread that destroys the object after a release from
    // inside the switch.
    HMODULE _module_reference;
    MixerControl _mixer;
    HANDLE _device;
    DriverInfo _driver_info;
    int32_t _pcm_sample_type;
    int32_t _dsd_sample_type;
    uint32_t _sample_rate;
    int32_t _sample_bits;
    StreamRequest _stream_request;
    PositionRecord _reference_position;
    PositionRecord _position;
    uint64_t _reference_time;
    volatile uint64_t _sample_position;
    ASIOCallbacks* _callbacks;
    // The host's vector is copied here: hosts may pass one that lives only during createBuffers.
    ASIOCallbacks _host_callbacks;
    ASIOTime _asio_time;
    volatile uint64_t _system_time;
    int32_t _buffer_size;
    int32_t _buffer_index;
    volatile LONG _time_code_enabled;
    char _error_message[128];
    volatile DriverState _state;
    HANDLE _state_mutex;
    int32_t _host_supports_time_info;
    int32_t _host_supports_time_code;
    int32_t _input_latency;
    int32_t _input_count;
    ActiveChannel _inputs[kMaxChannelsPerDirection];
    int32_t _output_latency;
    int32_t _output_count;
    ActiveChannel _outputs[kMaxChannelsPerDirection];
    HANDLE _callback_thread_handle;
    unsigned _callback_thread_id;
    StreamGate _stream_gate;
    // The kernel driver holds a stream over the stream buffer (created and not yet destroyed).
    bool _kernel_stream;
    // A stream buffer the kernel driver may still write (it refused to destroy its stream):
    // freed once that stream is destroyed after all, or the device handle is closed.
    void* _retained_stream_buffer;
    ATOM _power_class_atom;
    uint32_t _power_flags;
    HANDLE _wndproc_thread_handle;
    unsigned _wndproc_thread_id;
    volatile LONG _suspended;
    // Set while the power window thread holds (or is about to take) the state lock for a
    // suspension: only then does the callback thread's state test need the lock.
    volatile LONG _suspension_hold;
    // Successful restarts of the kernel stream by a power resume, changed under _restart_lock,
    // which the callback thread holds around each wait.
    volatile LONG _kernel_runs;
    SRWLOCK _restart_lock;
    // The preferred latency setting when the buffers were created or last announced, and the
    // message the control panel broadcasts when it saves a new one.
    uint32_t _buffers_latency;
    UINT _latency_message;
};

IInnerUnknown* CreateAsioTwHda(IUnknown* outer, HRESULT* result);
