/*
 * Finds by how many whole halves a recording lags the played signal, by elimination. Each delay
 * starts as possible, and Feed strikes it out for good at the first unit that differs. Halves must
 * be fed in order and without gaps, since _units counts the position across calls.
 */
#include "host/loopback_check.h"

LoopbackCheck::LoopbackCheck(const Tone* played, uint32_t silence, long half_units, bool dsd)
    : _played(played), _silence(silence), _half_units(half_units), _dsd(dsd) {
    for (bool& possible : _possible) possible = true;
}

void LoopbackCheck::Feed(const void* half) {
    for (long i = 0; i < _half_units; ++i, ++_units) {
        const uint32_t unit = _dsd ? static_cast<const uint8_t*>(half)[i] : static_cast<const uint32_t*>(half)[i];
        for (int halves = 0; halves <= kMaxHalves; ++halves) {
            if (!_possible[halves]) continue;
            const uint64_t delay = static_cast<uint64_t>(halves) * _half_units;
            // With 4 units a half, a delay of 2 halves expects silence for units 0 to 7 and played
            // unit 0 at unit 8.
            const uint32_t expected = _units < delay ? _silence : _played->Unit(_units - delay);
            _possible[halves] = unit == expected;
        }
    }
}

// Gives the smallest delay that fits. -1 can mean too little fed or no delay left; Contradicted
// tells the two apart.
int LoopbackCheck::OffsetInHalves() const {
    for (int halves = 0; halves <= kMaxHalves; ++halves) {
        // At least one half of the played signal must have been compared.
        const uint64_t needed = static_cast<uint64_t>(halves + 1) * _half_units;
        if (_possible[halves] && _units >= needed) return halves;
    }
    return -1;
}

bool LoopbackCheck::Contradicted() const {
    for (bool possible : _possible)
        if (possible) return false;
    return true;
}
