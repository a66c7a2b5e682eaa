// Where the stream stands: the half the next switch exchanges, the samples played since start, and
// the time of the latest switch, which the kernel driver's replies date against a reference taken
// as the kernel stream starts.
//
// Start, and a power resume holding the restart lock, take the reference and receive the START
// reply; the callback thread receives each wait's reply and makes the switches; getSamplePosition
// reads the two 64-bit values from any thread, each whole.
#pragma once

#include <atomic>
#include <cstdint>

#include "asio/asio.h"
#include "common/kernel_protocol.h"

class StreamPosition {
public:
    // A new stream: nothing played, and its first switch exchanges half 0.
    void Reset();
    // Before the kernel stream starts: the reply to come counts from now.
    void TakeTimeReference();
    // START has returned: start counts the time from here, a resume only the kernel's dating.
    void ReferenceStart();
    void ReferenceKernelTime() { _reference_position = _position; }
    // Where the kernel driver's START and wait replies go.
    PositionRecord* Reply() { return &_position; }
    uint64_t KernelTime() const { return _position.time; }

    // The switch for the half the kernel driver dated last: stores its host time stamp, in
    // nanoseconds, and returns it; `*samples` gets the samples played before it.
    uint64_t BeginSwitch(uint64_t* samples);
    // The switch has handed the host `buffer_size` samples; the next exchanges the other half.
    void EndSwitch(uint64_t samples, int32_t buffer_size);
    int32_t Half() const { return _buffer_index; }
    // A resume restarted the kernel stream at half 0.
    void RestartAtHalf0() { _buffer_index = 0; }

    void Read(ASIOSamples* samples, ASIOTimeStamp* stamp) const;

private:
    PositionRecord _position = {};            // the latest START or wait reply
    PositionRecord _reference_position = {};  // the reply taken as the time reference
    uint64_t _reference_time = 0;             // host time with the reference, in 100-ns units
    // Written by the thread making the switches (start's, then the callback thread), read whole by any.
    std::atomic<uint64_t> _sample_position{0};  // samples played since start
    std::atomic<uint64_t> _system_time{0};      // host time of the latest switch, in nanoseconds
    int32_t _buffer_index = 0;                  // the half the next switch exchanges, 0 or 1
};
