// The driver object: the one object an ASIO host holds for the codec. It owns the kernel
// driver's handle, the state mutex, the audio buffers, the callback and power-window threads
// and the window class, and embeds the mixer control.
#pragma once

#include <windows.h>
#include <cstdint>

#include "asio/asio.h"
#include "com/com_object.h"
#include "engine/kernel_channel.h"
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
    DWORD LockState();
    BOOL UnlockState();
    ASIOError ComputeBufferSizes(long* minimum, long* maximum, long* preferred, long* granularity);
    bool SendKernelRequest(DWORD code, void* input, DWORD input_size, void* output, DWORD output_size);
    ASIOError Fail(const char* message, ASIOError result);
    bool IsDsd() const { return _stream_request.format == kStreamFormatDsd; }

    // Host side (asioMessage selectors).
    long QueryHostSelector(long selector);

    // Buffers: the steps of createBuffers, each failing with its message, and the release of
    // everything they made.
    bool IsValidBufferSize(long size);
    ASIOError CreateBuffersLocked(ASIOBufferInfo* bufferInfos, long numChannels, long bufferSize,
                                  ASIOCallbacks* callbacks);
    const char* AcceptCallbacks(ASIOCallbacks* callbacks);
    ASIOError AddActiveChannels(ASIOBufferInfo* bufferInfos, long numChannels, uint8_t silence);
    ASIOError AllocateStreamBuffer(uint16_t double_buffer_length, uint8_t silence);
    ASIOError StartStreamThreads();
    void ReleaseStreamResources();

    // Streaming.
    DWORD LockStream();
    BOOL UnlockStream();
    void DoBufferSwitch();
    void StopCallbackThread();
    void TakeTimeReference();
    static unsigned __stdcall CallbackThread(void* self);

    // Power events.
    static unsigned __stdcall WndprocThread(void* self);
    static LRESULT CALLBACK PowerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void PowerSuspend();
    void PowerResume();
    void StopPowerWindowThread();

    // Selectors.
    ASIOError SetIoFormat(ASIOIoFormat* format);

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
    // The stream gate: a semaphore of count 0 or 1, so that any thread may open or close it.
    HANDLE _stream_mutex;
    volatile LONG _callback_running;
    ATOM _power_class_atom;
    uint32_t _power_flags;
    HANDLE _wndproc_thread_handle;
    unsigned _wndproc_thread_id;
    volatile LONG _suspended;
};

IInnerUnknown* CreateAsioTwHda(IUnknown* outer, HRESULT* result);
