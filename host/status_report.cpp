#include "host/status_report.h"

#include <cstdio>

#include "status/status_reader.h"
#include "status/status_text.h"

void PrintStatus() {
    const std::vector<StatusEntry> entries = ReadStatus();
    if (entries.empty()) printf("not in use\n");
    for (const StatusEntry& entry : entries) printf("%s\n", StatusLine(entry).c_str());
}
