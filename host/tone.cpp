#include "host/tone.h"

#include <algorithm>
#include <cmath>

#include "common/kernel_protocol.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kAmplitude = 0.25;  // -12 dBFS

constexpr long kShortestPeriod = 4;  // units; fewer cannot carry a sine that differs from silence

// Units per period of `channel`'s tone: nominally 330 Hz plus 110 Hz a channel, a whole number
// of units so that the table repeats seamlessly, and always shorter than the channel before,
// so that no two channels carry the same signal, whatever the rate. At low rates the last
// channels keep room above the shortest period.
long PeriodUnits(int channel, double samples_per_unit, double rate) {
    long units = 0;
    for (int c = 0; c <= channel; ++c) {
        const long nominal = std::lround(rate / ((330.0 + 110.0 * c) * samples_per_unit));
        units = c == 0 || nominal < units ? nominal : units - 1;
    }
    return std::max(units, kShortestPeriod + kMaxChannelsPerDirection - 1 - channel);
}

}  // namespace

Tone::Tone(int channel, double rate, bool dsd) : _dsd(dsd) {
    const double samples_per_unit = dsd ? 8 : 1;
    const long units = PeriodUnits(channel, samples_per_unit, rate);
    const long samples = static_cast<long>(units * samples_per_unit);
    _frequency = rate / samples;
    _period.assign(units, 0);
    if (!dsd) {
        for (long i = 0; i < units; ++i) {
            const long value = std::lround(kAmplitude * 8388607.0 * std::sin(2 * kPi * i / samples));
            _period[i] = static_cast<uint32_t>(value * 256);  // 24 valid bits, left-justified
        }
        return;
    }
    // Two periods through the modulator, the second one kept, so that the table starts from a
    // settled integrator.
    double integrator = 0;
    double last = -1;
    for (long pass = 0; pass < 2; ++pass) {
        for (long i = 0; i < samples; ++i) {
            integrator += kAmplitude * std::sin(2 * kPi * i / samples) - last;
            last = integrator >= 0 ? 1 : -1;
            if (pass == 1 && last > 0) _period[i / 8] |= 1u << (i % 8);
        }
    }
}

void Tone::Fill(void* half, uint64_t first, long count) const {
    size_t at = static_cast<size_t>(first % _period.size());
    for (long i = 0; i < count; ++i) {
        if (_dsd)
            static_cast<uint8_t*>(half)[i] = static_cast<uint8_t>(_period[at]);
        else
            static_cast<uint32_t*>(half)[i] = _period[at];
        if (++at == _period.size()) at = 0;
    }
}
