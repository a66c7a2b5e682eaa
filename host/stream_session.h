// One streaming session: buffers on the chosen channels, the tone on every output, the
// inputs recorded and checked against the loopback, live progress and a closing summary.
#pragma once

#include <cstdint>
#include <string>

#include "asio/asio.h"

struct StreamPlan {
    long buffer_size = 0;  // samples per buffer half
    long inputs = 0;       // input channels 0 .. inputs - 1
    long outputs = 0;      // output channels 0 .. outputs - 1
    double rate = 0;       // samples per second (2822400 in DSD)
    bool dsd = false;
    double seconds = 0;
    std::string wav;       // capture file (PCM only)
    std::string csv;       // per-switch measurements; empty: none
    std::string svg;       // picture of the session; empty: none
    std::string driver_name;  // for the picture's title
};

enum class StreamResult { kOk, kFailed, kInterrupted, kBadCommandLine };

// The frames a capture of `seconds` at `rate` holds at most: the file never grows past what
// --seconds implies, however fast the driver switches.
uint64_t CaptureFrameLimit(double seconds, double rate);

// Streams as planned, or until Ctrl+C, and prints the summary. A reset request from the driver
// restarts the stream at the driver's new preferred size.
StreamResult RunStream(IASIO* driver, const StreamPlan& plan);
