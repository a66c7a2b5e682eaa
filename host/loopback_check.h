// Checks that a recorded input carries what an output played, some whole number of buffer
// halves later: silence first, then the played units exactly, unit for unit.
#pragma once

#include <cstdint>

#include "host/tone.h"

class LoopbackCheck {
public:
    static constexpr int kMaxHalves = 8;

    // `played` is the output's signal, `silence` the unit the input holds before it arrives,
    // `half_units` the units of one buffer half; `dsd` picks byte units over 32-bit ones.
    LoopbackCheck(const Tone* played, uint32_t silence, long half_units, bool dsd);

    // Feeds the next recorded half of the input.
    void Feed(const void* half);

    // The delay in halves that explains the whole recording, or -1 when none of 0 to
    // kMaxHalves does (or too little was recorded to tell).
    int OffsetInHalves() const;
    // True once no delay of 0 to kMaxHalves explains what was fed, however little that was.
    bool Contradicted() const;
    // The units fed so far.
    uint64_t units() const { return _units; }

private:
    const Tone* _played;
    uint32_t _silence;
    long _half_units;
    bool _dsd;
    uint64_t _units = 0;
    bool _possible[kMaxHalves + 1];
};
