// What an initialized driver offers, printed for a person to read at a glance.
#pragma once

#include "asio/asio.h"

// The driver's current error message.
const char* DriverError(IASIO* driver);

// Prints name, version, channels, buffer sizes, rates, clocks, latencies and input
// monitoring; false when a query that a working driver answers failed.
bool PrintDriverReport(IASIO* driver);
