// The copies between the interleaved stream buffer and the host's per-channel buffers. A unit is
// one 32-bit sample in PCM and one 16-bit word of 16 one-bit samples in DSD; a frame holds one
// unit of every hardware channel of its direction. Only active channels are touched.
#include <cpuid.h>

#include "engine/copy_paths.h"

namespace {

bool ProcessorHasSse2() {
    unsigned eax, ebx, ecx, edx;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (edx & bit_SSE2);
}

}  // namespace

// Chosen once, as the module loads: under a hypervisor CPUID traps, which would cost every
// period microseconds, and a guarded local static would allocate its lock on the first period.
const CopyPath& kProcessorCopyPath = ProcessorHasSse2() ? kSse2CopyPath : kPortableCopyPath;

HalfCopy HalfOf(void* section, size_t unit_bytes, uint32_t channels, uint32_t frames, int32_t half,
                const ActiveChannel* entries, int32_t count) {
    const size_t first = size_t{frames} * static_cast<uint32_t>(half);
    return {static_cast<uint8_t*>(section) + first * channels * unit_bytes, channels, frames, first, entries, count};
}

void AsioTwHda::CopyInputs() {
    const uint32_t frames = _stream_request.double_buffer_length / 2u;
    if (_input_count == 0 || frames == 0) return;
    const CopyPath& path = kProcessorCopyPath;
    const size_t unit_bytes = IsDsd() ? 2 : 4;
    const HalfCopy copy = HalfOf(_stream_request.input_section, unit_bytes, _driver_info.input_channels, frames,
                               _buffer_index, _inputs, _input_count);
    (IsDsd() ? path.dsd_inputs : path.pcm_inputs)(copy);
}

void AsioTwHda::CopyOutputs() {
    const uint32_t frames = _stream_request.double_buffer_length / 2u;
    if (_output_count == 0 || frames == 0) return;
    const CopyPath& path = kProcessorCopyPath;
    const size_t unit_bytes = IsDsd() ? 2 : 4;
    const HalfCopy copy = HalfOf(_stream_request.output_section, unit_bytes, _driver_info.output_channels, frames,
                               _buffer_index, _outputs, _output_count);
    (IsDsd() ? path.dsd_outputs : path.pcm_outputs)(copy);
}
