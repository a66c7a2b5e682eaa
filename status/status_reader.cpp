#include "status/status_reader.h"

#include "status/status_section.h"

namespace {

// A slot read whole, for the claim it was written for, whose owner still runs.
bool ReadEntry(const StatusRecord& record, StatusEntry* entry) {
    const int64_t owner = LoadWhole(reinterpret_cast<const volatile uint64_t*>(&record.owner));
    if (owner == 0) return false;
    StatusPayload payload;
    if (!ReadStatusPayload(record, &payload) || payload.tag != owner) return false;
    entry->switches = LoadWhole(&record.counters.switches);
    entry->late_buffers = LoadWhole(&record.counters.late_buffers);
    if (static_cast<int64_t>(LoadWhole(reinterpret_cast<const volatile uint64_t*>(&record.owner))) != owner)
        return false;
    if (!StatusOwnerRuns(payload.pid, payload.creation, true)) return false;
    payload.host[sizeof payload.host - 1] = '\0';
    payload.fields.last_error[sizeof payload.fields.last_error - 1] = '\0';
    entry->pid = payload.pid;
    entry->host = payload.host;
    entry->fields = payload.fields;
    return true;
}

}  // namespace

std::vector<StatusEntry> ReadStatus() {
    std::vector<StatusEntry> entries;
    StatusSection* section = nullptr;
    HANDLE mapping = MapStatusSection(false, &section);
    if (!mapping) return entries;
    for (const StatusRecord& record : section->slots) {
        StatusEntry entry;
        if (ReadEntry(record, &entry)) entries.push_back(entry);
    }
    UnmapViewOfFile(section);
    CloseHandle(mapping);
    return entries;
}
