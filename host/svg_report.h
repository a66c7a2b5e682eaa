// A picture of one session for a browser: how the buffer switch intervals spread around the
// ideal period, and the first milliseconds of each looped input over the output it records,
// where the loop's delay of whole buffer halves shows as the input's leading silence.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct LoopedTrace {
    int channel;
    std::vector<int32_t> played;    // the output's first samples
    std::vector<int32_t> recorded;  // the input's first samples, as many
    int delay_halves;               // what the loopback check found; -1 for a mismatch
};

struct SessionPicture {
    std::string title;                  // driver, rate, buffer size
    double period_ms = 0;               // the ideal interval between switches
    std::vector<double> intervals_ms;   // between the driver's switches
    double rate = 0;
    long half_samples = 0;
    std::vector<LoopedTrace> looped;    // empty in DSD, where no waveform is drawn
    std::string note;                   // said under the traces, when not empty
};

std::string RenderSvg(const SessionPicture& picture);
