// status_claimer.exe, beside the test program: another process holding a status slot.
#pragma once

#include <cstdint>
#include <string>

#include "status/status_slot.h"

// A command line that claims a slot and publishes `fields`, the counters and the notes; the
// program says "claimed" on its standard output once they are there, and stays until it is ended.
std::string StatusClaimerCommand(const StatusFields& fields, uint64_t switches, uint64_t late_buffers,
                                 uint32_t notes = 0);
