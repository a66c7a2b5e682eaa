/*
 * Prints a line for each status entry; "not in use" needs both an empty list and no reason for
 * unavailability, and such a reason makes the result false.
 */
#include "host/status_report.h"

#include <cstdio>

#include "status/status_reader.h"
#include "status/status_text.h"

bool PrintStatus() {
    const char* unavailable = nullptr;
    const std::vector<StatusEntry> entries = ReadStatus(&unavailable);
    if (entries.empty() && !unavailable) printf("not in use\n");
    for (const StatusEntry& entry : entries) printf("%s\n", StatusLine(entry).c_str());
    if (unavailable) printf("%s\n", UnavailableLine(unavailable).c_str());
    return !unavailable;
}
