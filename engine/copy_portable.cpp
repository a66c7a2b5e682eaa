// The copies in plain code for any i686: one column per active channel, over blocks of frames
// small enough that a block's stream frames stay in the first-level cache while every channel
// takes its share.
#include "engine/copy_paths.h"

namespace {

constexpr uint32_t kBlockFrames = 64;

// Inputs move stream units to the host buffers, outputs host units to the stream buffer.
template <typename Unit, bool kInputs>
void CopyHalf(const HalfCopy& copy) {
    // Locals, so that the stores through Unit pointers cannot be taken for changes to them.
    Unit* const section = static_cast<Unit*>(copy.frames_start);
    const size_t channels = copy.channels;
    const uint32_t frames = copy.frames;
    const size_t first = copy.first;
    for (uint32_t begin = 0; begin < frames; begin += kBlockFrames) {
        const uint32_t count = frames - begin < kBlockFrames ? frames - begin : kBlockFrames;
        for (int32_t e = 0; e < copy.count; ++e) {
            Unit* stream = section + begin * channels + static_cast<uint32_t>(copy.entries[e].channel);
            Unit* host = static_cast<Unit*>(copy.entries[e].buffer) + first + begin;
            for (Unit* const end = host + count; host != end; ++host, stream += channels) {
                if (kInputs) {
                    *host = *stream;
                } else {
                    *stream = *host;
                }
            }
        }
    }
}

}  // namespace

const CopyPath kPortableCopyPath = {
    CopyHalf<uint32_t, true>,
    CopyHalf<uint32_t, false>,
    CopyHalf<uint16_t, true>,
    CopyHalf<uint16_t, false>,
};
