// What a stream is made of: the stream buffer that the driver and the kernel driver share, the
// kernel driver's stream over it, and the host's buffers of the active channels; the copies of one
// buffer half between them; and the format they are made in. createBuffers makes them and
// disposeBuffers releases them. What guards each member is written beside it.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/kernel_protocol.h"
#include "engine/active_channel.h"
#include "engine/refusal.h"

class KernelChannel;

class StreamResources {
public:
    // `driver_info` is filled by init, before anything here is made.
    StreamResources(KernelChannel& kernel, const DriverInfo& driver_info)
        : _kernel(kernel), _driver_info(driver_info) {}
    // Frees what is left. Declared before the kernel channel in the driver object, so this runs
    // once the device is closed, when no kernel stream holds a buffer any more.
    ~StreamResources();
    StreamResources(const StreamResources&) = delete;
    StreamResources& operator=(const StreamResources&) = delete;

    // The format: PCM at `rate` or DSD, as SetIoFormat picks; the rate, as setSampleRate does.
    void SetPcm(uint32_t rate);
    void SetDsd();
    void SetRate(uint32_t rate) { _stream_request.rate = rate; }
    bool IsDsd() const { return _stream_request.format == kStreamFormatDsd; }
    uint32_t Format() const { return _stream_request.format; }
    // Buffer sizes are whole multiples of this many samples.
    uint32_t Granule() const { return IsDsd() ? 16 : 1; }
    // The byte that new buffers, and the inputs at start, are filled with.
    uint8_t Silence() const { return IsDsd() ? 0x96 : 0x00; }
    // Stream units per channel in one buffer half.
    uint32_t HalfFrames() const { return _stream_request.double_buffer_length / 2u; }

    // createBuffers' steps for buffers of `buffer_size` samples a half, each with its refusal. They
    // start from nothing: Release leaves no channel, mask or section behind.
    Refusal AddActiveChannel(bool input, long channel, int32_t buffer_size, void* halves[2]);
    Refusal AllocateStreamBuffer(int32_t buffer_size);
    bool CreateKernelStream();
    // Destroys the kernel stream if there is one; false while the kernel driver refuses. A stream
    // buffer kept for a stream whose destruction was refused goes with that stream.
    bool DestroyKernelStream();
    // A new rate's stream over the same buffers; null, or the message of the step the kernel
    // driver refused.
    const char* RebuildKernelStream();
    // Frees the host buffers and destroys the kernel stream before its buffer goes: the kernel
    // driver writes the stream buffer for as long as its stream exists.
    void Release();

    // Starts the kernel stream, its first reply in `position`.
    bool StartKernelStream(PositionRecord* position);
    // A power event, or a stop from a priming call, may have stopped it already; one that the
    // kernel driver refused to stop is asked again by whatever needs it stopped next.
    bool StopKernelStream();
    bool KernelRunning() const { return _kernel_running.load(std::memory_order_acquire); }

    // The input section, at start: the priming calls hand the host silence, never the last run's input.
    void SilenceInputs();
    // A kernel stream that refused to stop goes on playing the output section: silence, never its
    // last halves again.
    void SilenceOutputs();
    // Half `half` of one direction between the stream buffer and the active channels' buffers:
    // the inputs to the host, the outputs from it.
    enum Direction { kInputs, kOutputs };
    void CopyHalf(Direction direction, int32_t half);
    // Bit n: hardware channel n of the direction has a buffer.
    uint32_t ActiveMask(bool input) const {
        return input ? _stream_request.input_mask : _stream_request.output_mask;
    }

private:
    void FreeChannels();
    void ReleaseStreamBuffer();

    KernelChannel& _kernel;
    const DriverInfo& _driver_info;
    // Below, but for _kernel_running: changed by control calls under the control lock while no pass
    // runs (the callback thread waits at the closed gate, or has not started); read by its passes.
    // The stream description of the next kernel stream: the format and rate, and once createBuffers
    // has made them, the masks and the sections.
    StreamRequest _stream_request = {kStreamFormatPcm, 44100, 32, 24, 0, 0, 0, {}, nullptr, nullptr};
    int32_t _sample_bits = 32;  // bits per sample in the host buffers and the stream buffer: 32 PCM, 1 DSD
    int32_t _input_count = 0;
    ActiveChannel _inputs[kMaxChannelsPerDirection] = {};
    int32_t _output_count = 0;
    ActiveChannel _outputs[kMaxChannelsPerDirection] = {};
    // The kernel driver holds a stream over the stream buffer (created and not yet destroyed).
    bool _kernel_stream = false;
    // That stream runs (started, and not stopped since). Written under the state lock, or while no
    // driver thread runs; read by the callback thread.
    std::atomic<bool> _kernel_running{false};
    // A stream buffer the kernel driver may still write (it refused to destroy its stream): freed
    // once that stream is destroyed after all, or the device handle is closed.
    void* _retained_stream_buffer = nullptr;
};
