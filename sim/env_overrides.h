// The simulated codec's defaults as the environment overrides them (the TWHDSIM_* variables).
// Every variable of that prefix must be a known one with an accepted value: a typo fails the
// load of twhdsim.dll instead of silently leaving a default in place.
#pragma once

#include <cstdint>
#include <string>

#include "sim/twhdsim.h"

namespace sim {

struct Overrides {
    bool present = true;
    uint32_t inputs = 2;
    uint32_t outputs = 8;
    uint32_t rate_mask = 0x7E0;
    bool dsd = true;
    int input_source = TWSIM_INPUT_LOOPBACK;
    int pacing = TWSIM_PACING_REALTIME;
};

// Applies the TWHDSIM_* variables of `environment`, a block of NAME=VALUE strings each ended
// by a null and the block by another (as GetEnvironmentStringsA hands it out). False at the
// first refused variable, with *error naming it, its value and what is accepted.
bool ParseOverrides(const char* environment, Overrides* overrides, std::string* error);

// This process's overrides, read once on first use; error() is empty when all were accepted.
struct ProcessOverrides {
    Overrides values;
    std::string error;
};
const ProcessOverrides& TheOverrides();

}  // namespace sim
