/*
 * Turns the kernel driver's replies into the sample count and time stamp the host sees.
 * TakeTimeReference, the START reply and ReferenceStart tie kernel time to host time, in that
 * order. A switch then runs from BeginSwitch to EndSwitch, while Read may be called from other
 * threads.
 */
#include "engine/stream_position.h"

#include <windows.h>
#include <mmsystem.h>

namespace {
// Host time in 100-ns units.
uint64_t HostTime() { return uint64_t{timeGetTime()} * 10000; }
}  // namespace

void StreamPosition::Reset() {
    _sample_position.store(0, std::memory_order_release);
    _system_time.store(0, std::memory_order_release);
    _buffer_index = 0;
}

void StreamPosition::TakeTimeReference() {
    _position.half_index = 0xFFFFFFFFu;
    _position.time = 0;
    _position.frames_since_start = 0;
    _reference_position = _position;
    _reference_time = HostTime();
}

void StreamPosition::ReferenceStart() {
    _reference_time = HostTime();
    _reference_position = _position;
}

uint64_t StreamPosition::BeginSwitch(uint64_t* samples) {
    // With the reference at host time 50000 and kernel time 1000, a reply dated 3000 gives 52000
    // units of 100 ns, or 5200000 ns.
    const uint64_t system_time = (_reference_time - _reference_position.time + _position.time) * 100;
    _system_time.store(system_time, std::memory_order_release);
    *samples = _sample_position.load(std::memory_order_acquire);
    return system_time;
}

void StreamPosition::EndSwitch(uint64_t samples, int32_t buffer_size) {
    _sample_position.store(samples + static_cast<uint32_t>(buffer_size), std::memory_order_release);
    _buffer_index = 1 - _buffer_index;
}

void StreamPosition::Read(ASIOSamples* samples, ASIOTimeStamp* stamp) const {
    if (samples) SetSplit64(samples, _sample_position.load(std::memory_order_acquire));
    if (stamp) SetSplit64(stamp, _system_time.load(std::memory_order_acquire));
}
