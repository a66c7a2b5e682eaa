/*
 * Passes slots between two threads by two running counts, each advanced by one side only. The End
 * call publishes a slot, so its bytes must be finished with before it.
 */
#include "host/capture_ring.h"

CaptureRing::CaptureRing(size_t slot_bytes, size_t slot_count)
    : _slots(slot_bytes * slot_count), _slot_bytes(slot_bytes), _slot_count(slot_count) {}

uint8_t* CaptureRing::BeginWrite() {
    if (Waiting() >= _slot_count) {
        _dropped.fetch_add(1, std::memory_order_seq_cst);
        return nullptr;
    }
    // With 4 slots, 5 written and 3 read, the next write goes to slot 1.
    return &_slots[(static_cast<size_t>(_written.load(std::memory_order_acquire)) % _slot_count) * _slot_bytes];
}

void CaptureRing::EndWrite() { _written.fetch_add(1, std::memory_order_seq_cst); }

const uint8_t* CaptureRing::BeginRead() {
    const LONG read = _read.load(std::memory_order_acquire);
    if (read == _written.load(std::memory_order_acquire)) return nullptr;
    return &_slots[(static_cast<size_t>(read) % _slot_count) * _slot_bytes];
}

void CaptureRing::EndRead() { _read.fetch_add(1, std::memory_order_seq_cst); }
