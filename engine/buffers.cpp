// createBuffers and disposeBuffers: the host buffers, the stream buffer, the kernel stream and the two threads.
#include <process.h>
#include <cstdlib>
#include <cstring>

#include "engine/asio_twhda.h"
#include "common/settings.h"

namespace {
// Bytes of `channels` channels of `bits`-bit samples over both halves of `size` samples each.
uint32_t DoubleBufferBytes(uint32_t channels, uint32_t size, int32_t bits) {
    return channels * size * static_cast<uint32_t>(bits) * 2 / 8;
}
}  // namespace

bool AsioTwHda::IsValidBufferSize(long size) {
    long minimum, maximum, preferred, granularity;
    if (GetBufferSize(&minimum, &maximum, &preferred, &granularity) != ASE_OK) return false;
    if (granularity == 0) return size == preferred;
    return size >= minimum && size <= maximum && (size - minimum) % granularity == 0;
}

ASIOError AsioTwHda::CreateBuffers(ASIOBufferInfo* bufferInfos, long numChannels, long bufferSize,
                                               ASIOCallbacks* callbacks) {
    // Nested in a call into the host, createBuffers would remake what that call works on.
    if (const ASIOError refused = RefuseInsideHostCall("createBuffers()")) return refused;
    ControlCall call(this);
    if (const ASIOError refused = call.Refusal("createBuffers()")) return refused;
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
    const uint32_t double_buffer_length = IsDsd() ? 2 * (static_cast<uint32_t>(bufferSize) / 16)
                                                  : 2 * static_cast<uint32_t>(bufferSize);

    if (const char* refusal = AcceptCallbacks(callbacks)) {
        __atomic_store_n(&_host_callbacks.asioMessage, nullptr, __ATOMIC_RELEASE);
        return Fail(refusal, ASE_NotPresent);
    }
    // Asked because hosts expect it; nothing depends on the answers.
    for (long selector = kAsioSupportsInputMonitor; selector <= kAsioSupportsOutputMeter; ++selector)
        QueryHostSelector(selector);
    // Only asked: the message itself reports a late buffer.
    long overload = 0;
    SendAsioMessage(HostCall::kRefusing, kAsioSelectorSupported, kAsioOverload, &overload);
    _host_takes_overload = overload != 0;

    if (numChannels > static_cast<long>(_driver_info.input_channels + _driver_info.output_channels))
        return Fail("ASIO createBuffers() failure: too many channels requested", ASE_InvalidParameter);
    // A stream whose destruction the kernel driver refused before is still there, and the kernel
    // driver takes no second one.
    if (!DestroyKernelStream())
        return Fail("ASIO createBuffers() failure: kernel driver failed to create stream", ASE_HWMalfunction);

    _input_count = 0;
    _stream_request.input_mask = 0;
    _output_count = 0;
    _stream_request.output_mask = 0;
    _stream_request.input_section = nullptr;
    _buffer_size = bufferSize;
    _input_latency = bufferSize;
    _output_latency = bufferSize;
    _buffers_latency = ReadPreferredLatency();
    ASIOError result = AddActiveChannels(bufferInfos, numChannels);
    if (result == ASE_OK) result = AllocateStreamBuffer(static_cast<uint16_t>(double_buffer_length));
    if (result == ASE_OK) {
        _kernel_stream =
            _kernel.SendKernelRequest(IOCTL_ASIO_CREATE_STREAM, &_stream_request, sizeof _stream_request, nullptr, 0);
        if (!_kernel_stream)
            result = Fail("ASIO createBuffers() failure: kernel driver failed to create stream", ASE_HWMalfunction);
    }
    if (result == ASE_OK) result = StartStreamThreads();

    // Destroys the kernel stream too: the kernel driver would refuse the next one otherwise.
    if (result != ASE_OK) ReleaseStreamResources();
    return result;
}

// Keeps a copy of the host's vector, which may live only for the createBuffers call, and checks
// the members this host needs. Returns the refusal's message, or null.
const char* AsioTwHda::AcceptCallbacks(ASIOCallbacks* callbacks) {
    _callbacks = nullptr;
    if (!callbacks) return "ASIO createBuffers() failure: application callback vector missing";
    _host_callbacks = *callbacks;
    _callbacks = &_host_callbacks;
    if (!_callbacks->asioMessage) return "ASIO createBuffers() failure: asioMessage callback missing";

    _host_supports_time_info = QueryHostSelector(kAsioSupportsTimeInfo);
    if (!_host_supports_time_info) {
        if (!_callbacks->bufferSwitch) return "ASIO createBuffers() failure: bufferSwitch callback missing";
        return nullptr;
    }
    if (!_callbacks->bufferSwitchTimeInfo) {
        _host_supports_time_info = 0;
        return "ASIO createBuffers() failure: bufferSwitchTimeInfo callback missing";
    }
    memset(&_asio_time, 0, sizeof _asio_time);
    _asio_time.timeInfo.speed = 1.0;
    _asio_time.timeInfo.sampleRate = _sample_rate;
    _asio_time.timeInfo.flags = kSystemTimeValid | kSamplePositionValid | kSampleRateValid;
    _host_supports_time_code = QueryHostSelector(kAsioSupportsTimeCode);
    _time_code_enabled = _host_supports_time_code;
    _asio_time.timeCode.speed = 1.0;
    _asio_time.timeCode.flags = kTcRunning;
    return nullptr;
}

// Enters each of the host's channels in the table of its direction and hands it a two-half buffer.
ASIOError AsioTwHda::AddActiveChannels(ASIOBufferInfo* bufferInfos, long numChannels) {
    const uint32_t host_buffer_bytes = DoubleBufferBytes(1, _buffer_size, _sample_bits);
    for (long i = 0; i < numChannels; ++i) {
        ASIOBufferInfo& info = bufferInfos[i];
        const bool input = info.isInput != 0;
        const uint32_t channels = input ? _driver_info.input_channels : _driver_info.output_channels;
        int32_t& count = input ? _input_count : _output_count;
        uint32_t& mask = input ? _stream_request.input_mask : _stream_request.output_mask;
        const char* refusal = nullptr;
        if (info.channelNum < 0) {
            refusal = "ASIO createBuffers() failure: invalid channel number";
        } else if (static_cast<uint32_t>(count) >= channels) {
            refusal = input ? "ASIO createBuffers() failure: too many input channels requested"
                            : "ASIO createBuffers() failure: too many output channels requested";
        } else if (static_cast<uint32_t>(info.channelNum) >= channels) {
            refusal = input ? "ASIO createBuffers() failure: invalid input channel number"
                            : "ASIO createBuffers() failure: invalid output channel number";
        } else if (mask & (1u << info.channelNum)) {
            refusal = input ? "ASIO createBuffers() failure: input channel requested twice"
                            : "ASIO createBuffers() failure: output channel requested twice";
        }
        if (refusal) return Fail(refusal, ASE_InvalidParameter);

        mask |= 1u << info.channelNum;
        ActiveChannel& entry = (input ? _inputs : _outputs)[count++];
        entry.channel = info.channelNum;
        entry.buffer = malloc(host_buffer_bytes);
        if (!entry.buffer) return Fail("ASIO createBuffers() failure: insufficient memory available", ASE_NoMemory);
        memset(entry.buffer, Silence(), host_buffer_bytes);
        info.buffers[0] = entry.buffer;
        info.buffers[1] = static_cast<uint8_t*>(entry.buffer) + host_buffer_bytes / 2;
    }
    return ASE_OK;
}

// One block over every hardware channel: the input section, then the output section.
ASIOError AsioTwHda::AllocateStreamBuffer(uint16_t double_buffer_length) {
    const uint32_t inputs = _driver_info.input_channels;
    const uint32_t input_bytes = DoubleBufferBytes(inputs, _buffer_size, _sample_bits);
    const uint32_t outputs = _driver_info.output_channels;
    const uint32_t stream_bytes = DoubleBufferBytes(inputs + outputs, _buffer_size, _sample_bits);
    _stream_request.input_section = malloc(stream_bytes);
    if (!_stream_request.input_section)
        return Fail("ASIO createBuffers() failure: insufficient memory available", ASE_NoMemory);
    memset(_stream_request.input_section, Silence(), stream_bytes);
    _stream_request.output_section = static_cast<uint8_t*>(_stream_request.input_section) + input_bytes;
    _stream_request.double_buffer_length = double_buffer_length;
    return ASE_OK;
}

ASIOError AsioTwHda::StartStreamThreads() {
    // The gate starts closed: start opens it.
    if (!_stream_gate.Create())
        return Fail("ASIO createBuffers() failure: can't create Win32 Mutex Object", ASE_NoMemory);

    _callback_thread_handle =
        reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, CallbackThread, this, 0, &_callback_thread_id));
    if (!_callback_thread_handle) {
        _stream_gate.Destroy();
        return Fail("ASIO createBuffers() failure: can't create callback thread", ASE_NoMemory);
    }

    _suspended = 0;
    _kernel_running = false;
    _wndproc_thread_handle =
        reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, WndprocThread, this, 0, &_wndproc_thread_id));
    if (!_wndproc_thread_handle) {
        StopCallbackThread();
        return Fail("ASIO createBuffers() failure: can't create wndproc thread", ASE_NoMemory);
    }
    return ASE_OK;
}

// Ends both threads, frees the host buffers and destroys the kernel stream before its buffer
// goes: the kernel driver writes the stream buffer for as long as its stream exists.
void AsioTwHda::ReleaseStreamResources() {
    // A reset request under way on its own thread sends nothing more through these buffers' vector.
    __atomic_store_n(&_host_callbacks.asioMessage, nullptr, __ATOMIC_RELEASE);
    StopPowerWindowThread();
    StopCallbackThread();
    _callbacks = nullptr;
    for (int32_t i = 0; i < _input_count; ++i) {
        free(_inputs[i].buffer);
        _inputs[i].buffer = nullptr;
    }
    _input_count = 0;
    for (int32_t i = 0; i < _output_count; ++i) {
        free(_outputs[i].buffer);
        _outputs[i].buffer = nullptr;
    }
    _output_count = 0;
    DestroyKernelStream();
    ReleaseStreamBuffer();
}

// Destroys the kernel stream if there is one; false while the kernel driver refuses. A stream
// buffer kept for a stream whose destruction was refused goes with that stream.
bool AsioTwHda::DestroyKernelStream() {
    if (!_kernel_stream) return true;
    if (!StopKernelStream() || !_kernel.SendKernelRequest(IOCTL_ASIO_DESTROY_STREAM, nullptr, 0, nullptr, 0))
        return false;
    _kernel_stream = false;
    free(_retained_stream_buffer);
    _retained_stream_buffer = nullptr;
    return true;
}

// Frees the stream buffer, or, while the kernel driver still holds a stream over it, keeps it
// until that stream is destroyed or the device handle is closed. One is kept at the most:
// createBuffers allocates no new one while such a stream remains.
void AsioTwHda::ReleaseStreamBuffer() {
    void* buffer = _stream_request.input_section;
    _stream_request.input_section = nullptr;
    if (!_kernel_stream) {
        free(buffer);
    } else if (buffer) {
        _retained_stream_buffer = buffer;
    }
}

ASIOError AsioTwHda::DisposeBuffers() {
    // The teardown waits for both driver threads and frees what a call into the host works on.
    if (const ASIOError refused = RefuseInsideHostCall("disposeBuffers()")) return refused;
    ControlCall call(this);
    if (const ASIOError refused = call.Refusal("disposeBuffers()")) return refused;
    if (_state == Running) {
        const ASIOError result = Stop();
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
