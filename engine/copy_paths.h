// The copies of one buffer half between the interleaved stream buffer and the host's
// per-channel buffers, built twice: portable code for the build's baseline processor and SSE2
// code, one of which the driver picks by what the processor offers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/kernel_protocol.h"
#include "engine/active_channel.h"

// One half of one direction. The stream side starts at the half's first frame; each entry's
// host buffer takes the half from unit `first` on.
struct HalfCopy {
    void* frames_start;
    uint32_t channels;  // units per frame: every hardware channel of the direction
    uint32_t frames;
    size_t first;
    const ActiveChannel* entries;
    int32_t count;
};

using HalfCopyFunction = void (*)(const HalfCopy& copy);

// Inputs go from the stream buffer to the host, outputs the other way; PCM moves 32-bit
// samples, DSD 16-bit words.
struct CopyPath {
    HalfCopyFunction pcm_inputs;
    HalfCopyFunction pcm_outputs;
    HalfCopyFunction dsd_inputs;
    HalfCopyFunction dsd_outputs;
};

extern const CopyPath kPortableCopyPath;
// Only for processors with SSE2.
extern const CopyPath kSse2CopyPath;
// The path for the processor the module runs on, chosen as it loads.
extern const CopyPath& kProcessorCopyPath;

// Half `half` of a section of `channels` units per frame, for the entries' host buffers.
HalfCopy HalfOf(void* section, size_t unit_bytes, uint32_t channels, uint32_t frames, int32_t half,
                const ActiveChannel* entries, int32_t count);
