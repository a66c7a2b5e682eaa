// The live status of every driver object of the user's session, as the control panel and the
// host tool show it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "status/status_slot.h"

struct StatusEntry {
    uint32_t pid;
    std::string host;  // the host program's file name
    StatusFields fields;
    uint64_t switches;
    uint64_t late_buffers;
    uint32_t notes;  // kStatusNote* bits
};

// The driver objects whose processes run, in slot order; empty without a section. With
// `unavailable`, also why a driver object made now would get no slot (kStatusHeld,
// kStatusFull), or null when it would get one.
std::vector<StatusEntry> ReadStatus(const char** unavailable = nullptr);
