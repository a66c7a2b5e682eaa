// createBuffers and disposeBuffers: the host's vector and buffers, the stream buffer, the kernel
// stream and the two threads.
#include "common/settings.h"
#include "engine/asio_twhda.h"

bool AsioTwHda::IsValidBufferSize(long size) {
    long minimum, maximum, preferred, granularity;
    if (AnswerBufferSize(&minimum, &maximum, &preferred, &granularity) != ASE_OK) return false;
    if (granularity == 0) return size == preferred;
    return size >= minimum && size <= maximum && (size - minimum) % granularity == 0;
}

ASIOError AsioTwHda::MakeBuffers(ASIOBufferInfo* bufferInfos, long numChannels, long bufferSize,
                                 ASIOCallbacks* callbacks) {
    // Nested in a call into the host, createBuffers would remake what that call works on.
    if (const ASIOError refused = RefuseInsideHostCall("createBuffers()")) return refused;
    ControlCall call(this);
    if (const ASIOError refused = RefuseAfterRelease("createBuffers()")) return refused;
    if (_state != Initialized) return Fail("ASIO createBuffers() failure: not in initialized state", ASE_NotPresent);
    // No other thread changes an Initialized driver: the state lock orders only what the
    // queries see.
    const ASIOError result = CreateStream(bufferInfos, numChannels, bufferSize, callbacks);
    LockState();
    if (result == ASE_OK) _state = Prepared;
    PublishQueries();
    UnlockState();
    return result;
}

ASIOError AsioTwHda::CreateStream(ASIOBufferInfo* bufferInfos, long numChannels, long bufferSize,
                                  ASIOCallbacks* callbacks) {
    // The sizes getBufferSize offers fit the kernel driver's 16-bit double-buffer length; a
    // missing info array with entries to read would crash the host.
    if (!IsValidBufferSize(bufferSize) || (!bufferInfos && numChannels > 0))
        return Fail("ASIO createBuffers() failure: invalid parameter", ASE_InvalidParameter);

    if (const char* refusal = _host.Accept(callbacks, SampleRate())) return Fail(refusal, ASE_NotPresent);

    if (numChannels > static_cast<long>(_driver_info.input_channels + _driver_info.output_channels))
        return Fail("ASIO createBuffers() failure: too many channels requested", ASE_InvalidParameter);
    // A stream whose destruction the kernel driver refused before is still there, and the kernel
    // driver takes no second one.
    if (!_stream.DestroyKernelStream())
        return Fail("ASIO createBuffers() failure: kernel driver failed to create stream", ASE_HWMalfunction);

    _buffer_size = bufferSize;
    _input_latency = bufferSize;
    _output_latency = bufferSize;
    _buffers_latency = ReadPreferredLatency();
    Refusal refusal;
    for (long i = 0; i < numChannels && !refusal; ++i) {
        ASIOBufferInfo& info = bufferInfos[i];
        refusal = _stream.AddActiveChannel(info.isInput != 0, info.channelNum, bufferSize, info.buffers);
    }
    if (!refusal) refusal = _stream.AllocateStreamBuffer(bufferSize);
    if (!refusal && !_stream.CreateKernelStream())
        refusal = {"ASIO createBuffers() failure: kernel driver failed to create stream", ASE_HWMalfunction};
    const ASIOError result = refusal ? Fail(refusal.message, refusal.result) : StartStreamThreads();

    // Destroys the kernel stream too: the kernel driver would refuse the next one otherwise.
    if (result != ASE_OK) ReleaseStreamResources();
    return result;
}

ASIOError AsioTwHda::StartStreamThreads() {
    // The gate starts closed: start opens it.
    if (!_stream_gate.Create())
        return Fail("ASIO createBuffers() failure: can't create Win32 Mutex Object", ASE_NoMemory);

    if (!_callback_thread.Start()) {
        _stream_gate.Destroy();
        return Fail("ASIO createBuffers() failure: can't create callback thread", ASE_NoMemory);
    }

    _suspended = 0;
    if (!_power.Start()) {
        _callback_thread.StopCallbackThread();
        return Fail("ASIO createBuffers() failure: can't create wndproc thread", ASE_NoMemory);
    }
    return ASE_OK;
}

// Ends both threads, frees the host buffers and destroys the kernel stream before its buffer
// goes: the kernel driver writes the stream buffer for as long as its stream exists.
void AsioTwHda::ReleaseStreamResources() {
    // A reset request under way on its own thread sends nothing more through these buffers' vector.
    _host.Forget();
    _power.StopPowerWindowThread();
    _suspended = 0;
    _callback_thread.StopCallbackThread();
    _stream.Release();
}

ASIOError AsioTwHda::ReleaseBuffers() {
    // The teardown waits for both driver threads and frees what a call into the host works on.
    if (const ASIOError refused = RefuseInsideHostCall("disposeBuffers()")) return refused;
    ControlCall call(this);
    if (const ASIOError refused = RefuseAfterRelease("disposeBuffers()")) return refused;
    if (_state == Running) {
        const ASIOError result = StopStreaming();
        if (_state != Prepared) return result != ASE_OK ? result : ASIOError{ASE_InvalidMode};
    }
    // Also from another state: after a failed rate change this releases the threads and buffers.
    ReleaseStreamResources();
    if (_state != Prepared) return Fail("ASIO disposeBuffers() failure: not prepared", ASE_InvalidMode);
    LockState();
    _state = Initialized;
    PublishQueries();
    UnlockState();
    _figures.ReportBuffers(_buffer_size);
    return ASE_OK;
}
