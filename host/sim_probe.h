// The simulated codec's counters, when twhdsim.dll is in the process (the driver's test
// build imports it); against the shipped driver there is none and nothing is read.
#pragma once

#include <cstdint>

bool SimulatedCodecLoaded();

// True when the simulated codec is loaded and *missed holds its count of missed deadlines.
bool ReadMissedDeadlines(uint64_t* missed);
