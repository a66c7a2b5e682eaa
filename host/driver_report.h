// What an initialized driver offers, printed for a person to read at a glance.
#pragma once

#include <string>

#include "asio/asio.h"

// The driver's current error message.
const char* DriverError(IASIO* driver);

// The probed rates (8000 to 384000 Hz and 2822400 Hz) that canSampleRate accepts, each after
// a blank; kNoRates when it accepts none.
constexpr char kNoRates[] = " none";
std::string AcceptedRates(IASIO* driver);

// Prints name, version, channels, buffer sizes, rates, clocks and input monitoring (the
// latencies follow createBuffers, for the buffers made); false when a query that a working
// driver answers failed.
bool PrintDriverReport(IASIO* driver);
