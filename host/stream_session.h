// One streaming session: buffers on the chosen channels, the tone on every output, the
// inputs recorded and checked against the loopback, live progress and a closing summary.
#pragma once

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
    std::string title;     // what the picture is of
};

enum class StreamResult { kOk, kFailed, kInterrupted };

// Streams as planned, or until Ctrl+C, and prints the summary.
StreamResult RunStream(IASIO* driver, const StreamPlan& plan);
