// A picture of one session for a browser: the run's result in its title, how the buffer switch
// intervals spread around the ideal period, when they came with every missed deadline marked,
// and the first buffer halves of each looped input over the output it records, where the
// loop's delay of whole halves shows as the input's leading silence.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/switch_timing.h"

struct LoopedTrace {
    int channel;
    std::vector<int32_t> played;    // the output's first samples
    std::vector<int32_t> recorded;  // the input's first samples, as many
    int delay_halves;               // what the loopback check found; -1 for a mismatch
};

struct SessionPicture {
    std::string title;                      // driver, rate, buffer size
    std::string result;                     // "OK", or "FAILED: " and why; empty: not said
    double period_ms = 0;                   // the ideal interval between switches
    std::vector<double> intervals_ms;       // between the driver's switches
    std::vector<double> interval_ends_ms;   // when each of them ended; empty: no plot over time
    std::vector<LateSwitch> missed;         // every missed deadline, marked over time
    double rate = 0;
    long half_samples = 0;
    std::vector<LoopedTrace> looped;        // empty in DSD, where no waveform is drawn
    std::string note;                       // said under the plots, when not empty
};

std::string RenderSvg(const SessionPicture& picture);

// The looped traces' plots, from `top` down; returns the height they take.
double DrawLoopedTraces(const SessionPicture& picture, double top, std::string* svg);
