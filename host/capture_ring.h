// Recorded input halves on their way from the driver's callback thread to the host's main
// thread: a single-producer, single-consumer ring of fixed-size slots, allocated up front so
// that the callback never allocates.
#pragma once

#include <windows.h>
#include <atomic>
#include <cstdint>
#include <vector>

class CaptureRing {
public:
    CaptureRing(size_t slot_bytes, size_t slot_count);

    // Producer: the slot to fill next, or null when the consumer is a whole ring behind
    // (the half is then dropped and counted).
    uint8_t* BeginWrite();
    void EndWrite();

    // Consumer: how many filled slots wait now; the oldest filled slot, or null when none is
    // waiting.
    size_t Waiting() const {
        return static_cast<size_t>(_written.load(std::memory_order_acquire) - _read.load(std::memory_order_acquire));
    }
    const uint8_t* BeginRead();
    void EndRead();

    LONG dropped() const { return _dropped.load(std::memory_order_acquire); }

private:
    std::vector<uint8_t> _slots;
    size_t _slot_bytes;
    size_t _slot_count;
    std::atomic<LONG> _written{0};
    std::atomic<LONG> _read{0};
    std::atomic<LONG> _dropped{0};
};
