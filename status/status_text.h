// A driver object's live status as one line of text.
#pragma once

#include <string>

#include "status/status_reader.h"

constexpr char kNotInUse[] = "Not in use";

// "In use by HOST.EXE (1234): running at 48000 Hz, 128 samples (2.67 ms), 2 in / 8 out,
// 0 late buffers; Pro Audio task", the part after the state only once buffers exist, the
// scheduling only while a stream runs, "; the troubleshooting log stopped" when it did, and
// " - last error: ..." when the driver has an error message and no stream runs.
std::string StatusLine(const StatusEntry& entry);

// "the live status is not available: " and a reason ReadStatus gives.
std::string UnavailableLine(const char* reason);
