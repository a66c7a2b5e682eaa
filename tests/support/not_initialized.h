// The answers of a driver that has not passed init.
#pragma once

#include "asio/asio.h"

// Calls every query that needs init and expects ASE_NotPresent with that query's own
// not-initialized message; reports each mismatch as a test failure.
void ExpectNotInitialized(IASIO* driver);
