/*
 * Builds, runs and takes down the memory and kernel stream behind the host's buffers. The format
 * comes first, because buffer sizes, silence and lengths follow from it; then channels are
 * entered, the shared block is allocated and the kernel stream is created over it. Two flags
 * record whether that stream exists and whether it runs, and teardown relies on them to decide
 * what may be freed.
 */
#include "engine/stream_resources.h"

#include <cstdlib>
#include <cstring>

#include "engine/kernel_channel.h"

namespace {
// Bytes of `channels` channels of `bits`-bit samples over both halves of `size` samples each.
uint32_t DoubleBufferBytes(uint32_t channels, uint32_t size, int32_t bits) {
    // Two 32-bit channels of 512 samples take 2 * 512 * 32 * 2 / 8 = 8192 bytes; one DSD channel
    // of 512 one-bit samples takes 128.
    return channels * size * static_cast<uint32_t>(bits) * 2 / 8;
}
}  // namespace

StreamResources::~StreamResources() {
    FreeChannels();
    // The output section points into this same block, so it is not freed separately.
    free(_stream_request.input_section);
    free(_retained_stream_buffer);
}

void StreamResources::SetPcm(uint32_t rate) {
    _stream_request.format = kStreamFormatPcm;
    _stream_request.container_bits = 32;
    _stream_request.valid_bits = 24;
    _stream_request.rate = rate;
    _sample_bits = 32;
}

void StreamResources::SetDsd() {
    _stream_request.format = kStreamFormatDsd;
    _stream_request.container_bits = 16;
    _stream_request.valid_bits = 16;
    _stream_request.rate = kDsdContainerRate;  // 16 one-bit samples per 16-bit container
    _sample_bits = 1;
}

// Enters the channel in the table of its direction and hands it a two-half buffer.
Refusal StreamResources::AddActiveChannel(bool input, long channel, int32_t buffer_size, void* halves[2]) {
    const uint32_t channels = input ? _driver_info.input_channels : _driver_info.output_channels;
    int32_t& count = input ? _input_count : _output_count;
    uint32_t& mask = input ? _stream_request.input_mask : _stream_request.output_mask;
    if (channel < 0) return {"ASIO createBuffers() failure: invalid channel number", ASE_InvalidParameter};
    // Stopping the count at the hardware's channel count comes before it is used as an index into
    // the table. The negative test above must precede the casts, which would turn -1 into a huge
    // channel number.
    if (static_cast<uint32_t>(count) >= channels)
        return {input ? "ASIO createBuffers() failure: too many input channels requested"
                      : "ASIO createBuffers() failure: too many output channels requested",
                ASE_InvalidParameter};
    if (static_cast<uint32_t>(channel) >= channels)
        return {input ? "ASIO createBuffers() failure: invalid input channel number"
                      : "ASIO createBuffers() failure: invalid output channel number",
                ASE_InvalidParameter};
    if (mask & (1u << channel))
        return {input ? "ASIO createBuffers() failure: input channel requested twice"
                      : "ASIO createBuffers() failure: output channel requested twice",
                ASE_InvalidParameter};

    // The mask bit and the count are entered before the allocation. If malloc fails, the entry
    // stays counted with a null buffer, which FreeChannels passes to free harmlessly before it
    // clears both.
    mask |= 1u << channel;
    ActiveChannel& entry = (input ? _inputs : _outputs)[count++];
    const uint32_t bytes = DoubleBufferBytes(1, buffer_size, _sample_bits);
    entry.channel = channel;
    entry.buffer = malloc(bytes);
    if (!entry.buffer) return {"ASIO createBuffers() failure: insufficient memory available", ASE_NoMemory};
    memset(entry.buffer, Silence(), bytes);
    halves[0] = entry.buffer;
    // For 512 PCM samples the block is 4096 bytes and the second half starts at byte 2048.
    halves[1] = static_cast<uint8_t*>(entry.buffer) + bytes / 2;
    return {};
}

// One block over every hardware channel: the input section, then the output section.
Refusal StreamResources::AllocateStreamBuffer(int32_t buffer_size) {
    const uint32_t inputs = _driver_info.input_channels;
    const uint32_t input_bytes = DoubleBufferBytes(inputs, buffer_size, _sample_bits);
    const uint32_t outputs = _driver_info.output_channels;
    const uint32_t stream_bytes = DoubleBufferBytes(inputs + outputs, buffer_size, _sample_bits);
    _stream_request.input_section = malloc(stream_bytes);
    if (!_stream_request.input_section)
        return {"ASIO createBuffers() failure: insufficient memory available", ASE_NoMemory};
    memset(_stream_request.input_section, Silence(), stream_bytes);
    // The sections cover inactive channels too, so a channel's place in a frame does not depend on
    // which ones the host asked for.
    _stream_request.output_section = static_cast<uint8_t*>(_stream_request.input_section) + input_bytes;
    // The sizes getBufferSize offers fit the kernel driver's 16-bit length.
    const uint32_t size = static_cast<uint32_t>(buffer_size);
    // The length counts stream units over both halves, not bytes: 512 samples give 1024 in PCM,
    // but 2 * (512 / 16) = 64 words in DSD. HalfFrames halves it again for the copies.
    _stream_request.double_buffer_length = static_cast<uint16_t>(IsDsd() ? 2 * (size / 16) : 2 * size);
    return {};
}

bool StreamResources::CreateKernelStream() {
    _kernel_stream =
        _kernel.SendKernelRequest(IOCTL_ASIO_CREATE_STREAM, &_stream_request, sizeof _stream_request, nullptr, 0);
    // A new stream has not started.
    if (_kernel_stream) _kernel_running.store(false, std::memory_order_release);
    return _kernel_stream;
}

bool StreamResources::DestroyKernelStream() {
    if (!_kernel_stream) return true;
    // A refused stop or destroy leaves the stream marked as existing, so a later call tries again
    // and the retained buffer stays allocated until then.
    if (!StopKernelStream() || !_kernel.SendKernelRequest(IOCTL_ASIO_DESTROY_STREAM, nullptr, 0, nullptr, 0))
        return false;
    _kernel_stream = false;
    free(_retained_stream_buffer);
    _retained_stream_buffer = nullptr;
    return true;
}

// The sections and masks in the stream request are reused, so the host's buffer pointers stay
// valid. A refused destroy leaves the old stream on record; a failed create clears the record, and
// Release then frees the block instead of retaining it.
const char* StreamResources::RebuildKernelStream() {
    if (!_kernel.SendKernelRequest(IOCTL_ASIO_DESTROY_STREAM, nullptr, 0, nullptr, 0))
        return "ASIO setSampleRate() failure: kernel driver failed to destroy stream";
    if (!CreateKernelStream()) return "ASIO setSampleRate() failure: kernel driver failed to create stream";
    return nullptr;
}

void StreamResources::Release() {
    FreeChannels();
    // The result is not tested here because ReleaseStreamBuffer reads the outcome from
    // _kernel_stream, which is why it must come after.
    DestroyKernelStream();
    ReleaseStreamBuffer();
}

void StreamResources::FreeChannels() {
    for (int32_t i = 0; i < _input_count; ++i) {
        free(_inputs[i].buffer);
        // Clearing the pointers and counts lets the destructor run this again after Release
        // without freeing twice.
        _inputs[i].buffer = nullptr;
    }
    _input_count = 0;
    for (int32_t i = 0; i < _output_count; ++i) {
        free(_outputs[i].buffer);
        _outputs[i].buffer = nullptr;
    }
    _output_count = 0;
    _stream_request.input_mask = 0;
    _stream_request.output_mask = 0;
}

// Frees the stream buffer, or, while the kernel driver still holds a stream over it, keeps it
// until that stream is destroyed or the device handle is closed. One is kept at the most:
// createBuffers allocates no new one while such a stream remains.
void StreamResources::ReleaseStreamBuffer() {
    void* buffer = _stream_request.input_section;
    // The section pointer is cleared even when the block is retained; otherwise the destructor
    // would free the same block through both pointers.
    _stream_request.input_section = nullptr;
    if (!_kernel_stream) {
        free(buffer);
    } else if (buffer) {
        _retained_stream_buffer = buffer;
    }
}

bool StreamResources::StartKernelStream(PositionRecord* position) {
    if (!_kernel.SendKernelRequest(IOCTL_ASIO_START, nullptr, 0, position, sizeof *position)) return false;
    _kernel_running.store(true, std::memory_order_release);
    return true;
}

bool StreamResources::StopKernelStream() {
    // With no running stream this succeeds without a kernel request. After a refusal the flag
    // stays true, so the next call asks again.
    if (!KernelRunning()) return true;
    if (!_kernel.SendKernelRequest(IOCTL_ASIO_STOP, nullptr, 0, nullptr, 0)) return false;
    _kernel_running.store(false, std::memory_order_release);
    return true;
}

void StreamResources::SilenceInputs() {
    // The output section starts where the input section ends, so the distance between them is the
    // input size in bytes. Both pointers must be set, which AllocateStreamBuffer does.
    memset(_stream_request.input_section, Silence(),
           static_cast<uint8_t*>(_stream_request.output_section) -
               static_cast<uint8_t*>(_stream_request.input_section));
}

void StreamResources::SilenceOutputs() {
    const uint32_t unit_bytes = IsDsd() ? 2 : 4;
    // The length already spans both halves: two PCM outputs at 512 samples give 2 * 1024 * 4 =
    // 8192 bytes, the size allocated for them.
    memset(_stream_request.output_section, Silence(),
           size_t{_driver_info.output_channels} * _stream_request.double_buffer_length * unit_bytes);
}
