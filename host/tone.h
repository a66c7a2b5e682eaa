// The test signal played on each output: a sine of a period of its own per channel, as 32-bit
// samples with 24 valid bits in PCM, or as a first-order sigma-delta bit stream in DSD
// (ASIOSTDSDInt8LSB1: eight one-bit samples a byte, the first in the least significant bit).
// The signal repeats a whole period table, so any unit of it can be named by its index.
#pragma once

#include <cstdint>
#include <vector>

class Tone {
public:
    // `rate` is the sample rate (2822400 for DSD); channel picks the frequency.
    Tone(int channel, double rate, bool dsd);

    // The unit (a 32-bit sample in PCM, a byte of eight samples in DSD) at `index` since the start.
    uint32_t Unit(uint64_t index) const { return _period[index % _period.size()]; }
    // Writes `count` units starting at `first` into a host buffer half.
    void Fill(void* half, uint64_t first, long count) const;
    double frequency() const { return _frequency; }

private:
    std::vector<uint32_t> _period;
    double _frequency;
    bool _dsd;
};
