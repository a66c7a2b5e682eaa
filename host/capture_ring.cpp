/*
 * Keeps two running counts, slots written and slots read: their difference is the fill level, and
 * each modulo the slot count picks a slot. With 4 slots, 6 written and 3 read, slot 2 is filled
 * next.
 */
#include "host/capture_ring.h"

CaptureRing::CaptureRing(size_t slot_bytes, size_t slot_count)
    : _slots(slot_bytes * slot_count), _slot_bytes(slot_bytes), _slot_count(slot_count) {}

uint8_t* CaptureRing::BeginWrite() {
    if (static_cast<size_t>(_written - _read) >= _slot_count) {
        InterlockedIncrement(&_dropped);
        return nullptr;
    }
    return &_slots[(static_cast<size_t>(_written) % _slot_count) * _slot_bytes];
}

void CaptureRing::EndWrite() { InterlockedIncrement(&_written); }

const uint8_t* CaptureRing::BeginRead() {
    if (_read == _written) return nullptr;
    return &_slots[(static_cast<size_t>(_read) % _slot_count) * _slot_bytes];
}

void CaptureRing::EndRead() { InterlockedIncrement(&_read); }
