// The copies with SSE2. The active channels are cut into runs of four, two or one
// consecutive channels; a run of four or two moves through registers several frames at a
// time, transposed between the stream's frame order and the host's channel order, so that
// each load and store carries several units. Frames go in blocks small enough to stay in the
// first-level cache while every run takes its share; frames left over at the end of a half
// and runs of one go unit by unit.
#include <emmintrin.h>

#include "engine/copy_paths.h"

// Everything below may use SSE2; only kSse2CopyPath leads here, and only when the processor
// has it. Nothing here has external linkage but that table, so no SSE2 code can stand in for
// a portable twin at link time.
#pragma GCC push_options
#pragma GCC target("sse2")

namespace {

constexpr uint32_t kBlockFrames = 128;

typedef int32_t Unaligned32 __attribute__((may_alias, aligned(1)));
typedef long long Unaligned64 __attribute__((may_alias, aligned(1)));

__m128i Load128(const void* at) { return _mm_loadu_si128(static_cast<const __m128i*>(at)); }
void Store128(void* at, __m128i value) { _mm_storeu_si128(static_cast<__m128i*>(at), value); }
__m128i Load64(const void* at) { return _mm_loadl_epi64(static_cast<const __m128i*>(at)); }
void Store64(void* at, __m128i value) { _mm_storel_epi64(static_cast<__m128i*>(at), value); }
// Two 64-bit loads into the low and the high half of one register.
__m128i Load64Pair(const void* low, const void* high) {
    return _mm_set_epi64x(*static_cast<const Unaligned64*>(high), *static_cast<const Unaligned64*>(low));
}
void Store64High(void* at, __m128i value) { *static_cast<Unaligned64*>(at) = value[1]; }
__m128i Load32(const void* at) { return _mm_cvtsi32_si128(*static_cast<const Unaligned32*>(at)); }
void Store32(void* at, __m128i value) { *static_cast<Unaligned32*>(at) = _mm_cvtsi128_si32(value); }

// Up to four consecutive active channels from `channel` on, with their host buffers at the
// half's first unit, in channel order.
struct Run {
    uint32_t channel;
    uint32_t width;
    void* buffers[4];
};

// The active channels in channel order, cut greedily into runs of four, two and one.
int32_t MakeRuns(const HalfCopy& copy, size_t unit_bytes, Run* runs) {
    void* by_channel[kMaxChannelsPerDirection] = {};
    for (int32_t e = 0; e < copy.count; ++e)
        by_channel[copy.entries[e].channel] = static_cast<uint8_t*>(copy.entries[e].buffer) + copy.first * unit_bytes;
    int32_t count = 0;
    const uint32_t channels = copy.channels;
    for (uint32_t c = 0; c < channels;) {
        if (!by_channel[c]) {
            ++c;
            continue;
        }
        uint32_t width = 1;
        if (c + 1 < channels && by_channel[c + 1]) width = 2;
        if (width == 2 && c + 3 < channels && by_channel[c + 2] && by_channel[c + 3]) width = 4;
        Run& run = runs[count++];
        run.channel = c;
        run.width = width;
        for (uint32_t k = 0; k < width; ++k) run.buffers[k] = by_channel[c + k];
        c += width;
    }
    return count;
}

// Unit by unit over `frames` frames: `frame` is the run's first channel in the first frame,
// `host` its buffers at that frame.
template <typename Unit, bool kInputs>
void CopyUnits(Unit* frame, size_t stride, Unit* const* host, uint32_t width, uint32_t frames) {
    for (uint32_t k = 0; k < width; ++k) {
        Unit* slot = frame + k;
        Unit* buffer = host[k];
        for (Unit* const end = buffer + frames; buffer != end; ++buffer, slot += stride) {
            if (kInputs) {
                *buffer = *slot;
            } else {
                *slot = *buffer;
            }
        }
    }
}

// PCM, four frames per step. Channels a, b, c, d; digits are frames.
struct PcmInputs {
    using Unit = uint32_t;
    static constexpr bool kInputs = true;
    static constexpr uint32_t kStep = 4;

    static void Four(Unit* frame, size_t stride, Unit* const* host, uint32_t frames) {
        Unit *a = host[0], *b = host[1], *c = host[2], *d = host[3];
        for (uint32_t i = 0; i < frames; i += kStep, frame += kStep * stride) {
            const __m128i f0 = Load128(frame), f1 = Load128(frame + stride);
            const __m128i f2 = Load128(frame + 2 * stride), f3 = Load128(frame + 3 * stride);
            const __m128i ab01 = _mm_unpacklo_epi32(f0, f1), cd01 = _mm_unpackhi_epi32(f0, f1);
            const __m128i ab23 = _mm_unpacklo_epi32(f2, f3), cd23 = _mm_unpackhi_epi32(f2, f3);
            Store128(a + i, _mm_unpacklo_epi64(ab01, ab23));
            Store128(b + i, _mm_unpackhi_epi64(ab01, ab23));
            Store128(c + i, _mm_unpacklo_epi64(cd01, cd23));
            Store128(d + i, _mm_unpackhi_epi64(cd01, cd23));
        }
    }

    static void Two(Unit* frame, size_t stride, Unit* const* host, uint32_t frames) {
        Unit *a = host[0], *b = host[1];
        for (uint32_t i = 0; i < frames; i += kStep, frame += kStep * stride) {
            const __m128i a01b01 = _mm_unpacklo_epi32(Load64(frame), Load64(frame + stride));
            const __m128i a23b23 = _mm_unpacklo_epi32(Load64(frame + 2 * stride), Load64(frame + 3 * stride));
            Store128(a + i, _mm_unpacklo_epi64(a01b01, a23b23));
            Store128(b + i, _mm_unpackhi_epi64(a01b01, a23b23));
        }
    }
};

struct PcmOutputs {
    using Unit = uint32_t;
    static constexpr bool kInputs = false;
    static constexpr uint32_t kStep = 4;

    static void Four(Unit* frame, size_t stride, Unit* const* host, uint32_t frames) {
        const Unit *a = host[0], *b = host[1], *c = host[2], *d = host[3];
        for (uint32_t i = 0; i < frames; i += kStep, frame += kStep * stride) {
            const __m128i va = Load128(a + i), vb = Load128(b + i), vc = Load128(c + i), vd = Load128(d + i);
            const __m128i ab01 = _mm_unpacklo_epi32(va, vb), ab23 = _mm_unpackhi_epi32(va, vb);
            const __m128i cd01 = _mm_unpacklo_epi32(vc, vd), cd23 = _mm_unpackhi_epi32(vc, vd);
            Store128(frame, _mm_unpacklo_epi64(ab01, cd01));
            Store128(frame + stride, _mm_unpackhi_epi64(ab01, cd01));
            Store128(frame + 2 * stride, _mm_unpacklo_epi64(ab23, cd23));
            Store128(frame + 3 * stride, _mm_unpackhi_epi64(ab23, cd23));
        }
    }

    static void Two(Unit* frame, size_t stride, Unit* const* host, uint32_t frames) {
        const Unit *a = host[0], *b = host[1];
        for (uint32_t i = 0; i < frames; i += kStep, frame += kStep * stride) {
            const __m128i va = Load128(a + i), vb = Load128(b + i);
            const __m128i ab01 = _mm_unpacklo_epi32(va, vb), ab23 = _mm_unpackhi_epi32(va, vb);
            Store64(frame, ab01);
            Store64High(frame + stride, ab01);
            Store64(frame + 2 * stride, ab23);
            Store64High(frame + 3 * stride, ab23);
        }
    }
};

// DSD, eight frames of 16-bit words per step, so that each host side load or store is 16 bytes.
struct DsdInputs {
    using Unit = uint16_t;
    static constexpr bool kInputs = true;
    static constexpr uint32_t kStep = 8;

    static void Four(Unit* frame, size_t stride, Unit* const* host, uint32_t frames) {
        Unit *a = host[0], *b = host[1], *c = host[2], *d = host[3];
        for (uint32_t i = 0; i < frames; i += kStep, frame += kStep * stride) {
            // Four frames: a0 a1 a2 a3 b0 b1 b2 b3 and c0 c1 c2 c3 d0 d1 d2 d3.
            const __m128i f01 = Load64Pair(frame, frame + stride);
            const __m128i f23 = Load64Pair(frame + 2 * stride, frame + 3 * stride);
            const __m128i even = _mm_unpacklo_epi16(f01, f23), odd = _mm_unpackhi_epi16(f01, f23);
            const __m128i ab0123 = _mm_unpacklo_epi16(even, odd), cd0123 = _mm_unpackhi_epi16(even, odd);
            const __m128i f45 = Load64Pair(frame + 4 * stride, frame + 5 * stride);
            const __m128i f67 = Load64Pair(frame + 6 * stride, frame + 7 * stride);
            const __m128i even2 = _mm_unpacklo_epi16(f45, f67), odd2 = _mm_unpackhi_epi16(f45, f67);
            const __m128i ab4567 = _mm_unpacklo_epi16(even2, odd2), cd4567 = _mm_unpackhi_epi16(even2, odd2);
            Store128(a + i, _mm_unpacklo_epi64(ab0123, ab4567));
            Store128(b + i, _mm_unpackhi_epi64(ab0123, ab4567));
            Store128(c + i, _mm_unpacklo_epi64(cd0123, cd4567));
            Store128(d + i, _mm_unpackhi_epi64(cd0123, cd4567));
        }
    }

    static void Two(Unit* frame, size_t stride, Unit* const* host, uint32_t frames) {
        Unit *a = host[0], *b = host[1];
        for (uint32_t i = 0; i < frames; i += kStep, frame += kStep * stride) {
            const __m128i ab01 = _mm_unpacklo_epi16(Load32(frame), Load32(frame + stride));
            const __m128i ab23 = _mm_unpacklo_epi16(Load32(frame + 2 * stride), Load32(frame + 3 * stride));
            const __m128i ab45 = _mm_unpacklo_epi16(Load32(frame + 4 * stride), Load32(frame + 5 * stride));
            const __m128i ab67 = _mm_unpacklo_epi16(Load32(frame + 6 * stride), Load32(frame + 7 * stride));
            // a0 a1 a2 a3 b0 b1 b2 b3, and the same for frames 4 to 7.
            const __m128i ab0123 = _mm_unpacklo_epi32(ab01, ab23), ab4567 = _mm_unpacklo_epi32(ab45, ab67);
            Store128(a + i, _mm_unpacklo_epi64(ab0123, ab4567));
            Store128(b + i, _mm_unpackhi_epi64(ab0123, ab4567));
        }
    }
};

struct DsdOutputs {
    using Unit = uint16_t;
    static constexpr bool kInputs = false;
    static constexpr uint32_t kStep = 8;

    static void Four(Unit* frame, size_t stride, Unit* const* host, uint32_t frames) {
        const Unit *a = host[0], *b = host[1], *c = host[2], *d = host[3];
        for (uint32_t i = 0; i < frames; i += kStep, frame += kStep * stride) {
            const __m128i va = Load128(a + i), vb = Load128(b + i), vc = Load128(c + i), vd = Load128(d + i);
            const __m128i ab0123 = _mm_unpacklo_epi16(va, vb), ab4567 = _mm_unpackhi_epi16(va, vb);
            const __m128i cd0123 = _mm_unpacklo_epi16(vc, vd), cd4567 = _mm_unpackhi_epi16(vc, vd);
            const __m128i f01 = _mm_unpacklo_epi32(ab0123, cd0123), f23 = _mm_unpackhi_epi32(ab0123, cd0123);
            const __m128i f45 = _mm_unpacklo_epi32(ab4567, cd4567), f67 = _mm_unpackhi_epi32(ab4567, cd4567);
            Store64(frame, f01);
            Store64High(frame + stride, f01);
            Store64(frame + 2 * stride, f23);
            Store64High(frame + 3 * stride, f23);
            Store64(frame + 4 * stride, f45);
            Store64High(frame + 5 * stride, f45);
            Store64(frame + 6 * stride, f67);
            Store64High(frame + 7 * stride, f67);
        }
    }

    static void Two(Unit* frame, size_t stride, Unit* const* host, uint32_t frames) {
        const Unit *a = host[0], *b = host[1];
        for (uint32_t i = 0; i < frames; i += kStep, frame += kStep * stride) {
            const __m128i va = Load128(a + i), vb = Load128(b + i);
            const __m128i ab0123 = _mm_unpacklo_epi16(va, vb), ab4567 = _mm_unpackhi_epi16(va, vb);
            Store32(frame, ab0123);
            Store32(frame + stride, _mm_shuffle_epi32(ab0123, 1));
            Store32(frame + 2 * stride, _mm_shuffle_epi32(ab0123, 2));
            Store32(frame + 3 * stride, _mm_shuffle_epi32(ab0123, 3));
            Store32(frame + 4 * stride, ab4567);
            Store32(frame + 5 * stride, _mm_shuffle_epi32(ab4567, 1));
            Store32(frame + 6 * stride, _mm_shuffle_epi32(ab4567, 2));
            Store32(frame + 7 * stride, _mm_shuffle_epi32(ab4567, 3));
        }
    }
};

// Block by block, every run over the block's frames. Threads on 32-bit Windows keep the stack
// only 4-byte aligned, and register spills of SSE2 values need 16, hence the realignment.
template <typename Form>
__attribute__((force_align_arg_pointer)) void CopyHalf(const HalfCopy& copy) {
    using Unit = typename Form::Unit;
    Run runs[kMaxChannelsPerDirection];
    const int32_t run_count = MakeRuns(copy, sizeof(Unit), runs);
    Unit* const section = static_cast<Unit*>(copy.frames_start);
    const size_t stride = copy.channels;
    const uint32_t frames = copy.frames;
    // A lone run has nothing to share a block with.
    const uint32_t block = run_count == 1 ? frames : kBlockFrames;
    for (uint32_t begin = 0; begin < frames; begin += block) {
        const uint32_t count = frames - begin < block ? frames - begin : block;
        const uint32_t stepped = count - count % Form::kStep;
        for (int32_t r = 0; r < run_count; ++r) {
            const Run& run = runs[r];
            Unit* const frame = section + begin * stride + run.channel;
            Unit* host[4];
            for (uint32_t k = 0; k < run.width; ++k) host[k] = static_cast<Unit*>(run.buffers[k]) + begin;
            uint32_t done = 0;
            if (run.width == 4) {
                Form::Four(frame, stride, host, stepped);
                done = stepped;
            } else if (run.width == 2) {
                Form::Two(frame, stride, host, stepped);
                done = stepped;
            }
            for (uint32_t k = 0; k < run.width; ++k) host[k] += done;
            CopyUnits<Unit, Form::kInputs>(frame + done * stride, stride, host, run.width, count - done);
        }
    }
}

}  // namespace

const CopyPath kSse2CopyPath = {
    CopyHalf<PcmInputs>,
    CopyHalf<PcmOutputs>,
    CopyHalf<DsdInputs>,
    CopyHalf<DsdOutputs>,
};

#pragma GCC pop_options
