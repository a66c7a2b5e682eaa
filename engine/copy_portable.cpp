// The copies in plain code for any i686: one column per active channel, over blocks of frames
// small enough that a block's stream frames stay in the first-level cache while every channel
// takes its share.
#include "engine/copy_paths.h"

namespace {

constexpr uint32_t kBlockFrames = 64;

template <typename Unit>
void Deinterleave(const HalfCopy& copy) {
    // Locals, so that the stores through Unit pointers cannot be taken for changes to them.
    const Unit* const section = static_cast<const Unit*>(copy.frames_start);
    const size_t channels = copy.channels;
    const uint32_t frames = copy.frames;
    const size_t first = copy.first;
    for (uint32_t begin = 0; begin < frames; begin += kBlockFrames) {
        const uint32_t count = frames - begin < kBlockFrames ? frames - begin : kBlockFrames;
        for (int32_t e = 0; e < copy.count; ++e) {
            const Unit* from = section + begin * channels + static_cast<uint32_t>(copy.entries[e].channel);
            Unit* to = static_cast<Unit*>(copy.entries[e].buffer) + first + begin;
            for (Unit* const end = to + count; to != end; from += channels) *to++ = *from;
        }
    }
}

template <typename Unit>
void Interleave(const HalfCopy& copy) {
    Unit* const section = static_cast<Unit*>(copy.frames_start);
    const size_t channels = copy.channels;
    const uint32_t frames = copy.frames;
    const size_t first = copy.first;
    for (uint32_t begin = 0; begin < frames; begin += kBlockFrames) {
        const uint32_t count = frames - begin < kBlockFrames ? frames - begin : kBlockFrames;
        for (int32_t e = 0; e < copy.count; ++e) {
            Unit* to = section + begin * channels + static_cast<uint32_t>(copy.entries[e].channel);
            const Unit* from = static_cast<const Unit*>(copy.entries[e].buffer) + first + begin;
            for (const Unit* const end = from + count; from != end; to += channels) *to = *from++;
        }
    }
}

}  // namespace

const CopyPath kPortableCopyPath = {
    Deinterleave<uint32_t>,
    Interleave<uint32_t>,
    Deinterleave<uint16_t>,
    Interleave<uint16_t>,
};
