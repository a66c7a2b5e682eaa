// The copies between the interleaved stream buffer and the host's per-channel buffers. A unit is
// one 32-bit sample in PCM and one 16-bit word of 16 one-bit samples in DSD; a frame holds one
// unit of every hardware channel of its direction. Only active channels are touched.
#include <cpuid.h>

#include "engine/copy_paths.h"
#include "engine/stream_resources.h"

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

void StreamResources::CopyHalf(Direction direction, int32_t half) {
    const bool inputs = direction == kInputs;
    const int32_t count = inputs ? _input_count : _output_count;
    const uint32_t frames = HalfFrames();
    if (count == 0 || frames == 0) return;
    const CopyPath& path = kProcessorCopyPath;
    const size_t unit_bytes = IsDsd() ? 2 : 4;
    const HalfCopy copy = HalfOf(inputs ? _stream_request.input_section : _stream_request.output_section, unit_bytes,
                                 inputs ? _driver_info.input_channels : _driver_info.output_channels, frames, half,
                                 inputs ? _inputs : _outputs, count);
    if (IsDsd()) {
        (inputs ? path.dsd_inputs : path.dsd_outputs)(copy);
    } else {
        (inputs ? path.pcm_inputs : path.pcm_outputs)(copy);
    }
}
