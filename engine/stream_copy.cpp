// The copies between the interleaved stream buffer and the host's per-channel buffers. A unit is
// one 32-bit sample in PCM and one 16-bit word of 16 one-bit samples in DSD; a frame holds one
// unit of every hardware channel of its direction. Only active channels are touched.
#include "engine/asio_twhda.h"

namespace {

// Half `half` of a section, `frames` frames of `channels` units each, into the host buffers.
template <typename Unit>
void Deinterleave(const void* section, uint32_t channels, uint32_t frames, int32_t half,
                  const ActiveChannel* entries, int32_t count) {
    const size_t first = size_t{frames} * static_cast<uint32_t>(half);
    const Unit* frame = static_cast<const Unit*>(section) + first * channels;
    for (size_t i = first; i < first + frames; ++i, frame += channels)
        for (int32_t e = 0; e < count; ++e) static_cast<Unit*>(entries[e].buffer)[i] = frame[entries[e].channel];
}

template <typename Unit>
void Interleave(void* section, uint32_t channels, uint32_t frames, int32_t half, const ActiveChannel* entries,
                int32_t count) {
    const size_t first = size_t{frames} * static_cast<uint32_t>(half);
    Unit* frame = static_cast<Unit*>(section) + first * channels;
    for (size_t i = first; i < first + frames; ++i, frame += channels)
        for (int32_t e = 0; e < count; ++e) frame[entries[e].channel] = static_cast<const Unit*>(entries[e].buffer)[i];
}

}  // namespace

void AsioTwHda::CopyInputs() {
    const uint32_t frames = _stream_request.double_buffer_length / 2u;
    if (_input_count == 0 || frames == 0) return;
    const void* section = _stream_request.input_section;
    const uint32_t channels = _driver_info.input_channels;
    if (IsDsd()) {
        Deinterleave<uint16_t>(section, channels, frames, _buffer_index, _inputs, _input_count);
    } else {
        Deinterleave<uint32_t>(section, channels, frames, _buffer_index, _inputs, _input_count);
    }
}

void AsioTwHda::CopyOutputs() {
    const uint32_t frames = _stream_request.double_buffer_length / 2u;
    if (_output_count == 0 || frames == 0) return;
    void* section = _stream_request.output_section;
    const uint32_t channels = _driver_info.output_channels;
    if (IsDsd()) {
        Interleave<uint16_t>(section, channels, frames, _buffer_index, _outputs, _output_count);
    } else {
        Interleave<uint32_t>(section, channels, frames, _buffer_index, _outputs, _output_count);
    }
}
