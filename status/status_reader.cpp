/*
 * Lists the running driver objects from the shared status section, and reports whether a new one
 * would find a slot. Slots are read without a lock, so ReadEntry drops a slot whose owner changes
 * during the copy.
 */
#include "status/status_reader.h"

#include "status/status_section.h"

namespace {

// A slot read whole, for the claim it was written for, whose owner still runs.
bool ReadEntry(const StatusRecord& record, StatusEntry* entry) {
    const int64_t owner = record.owner.load(std::memory_order_acquire);
    if (owner == 0) return false;
    StatusPayload payload;
    if (!ReadStatusPayload(record, &payload) || payload.tag != owner) return false;
    entry->switches = record.counters.switches.load(std::memory_order_acquire);
    entry->late_buffers = record.counters.late_buffers.load(std::memory_order_acquire);
    entry->notes = static_cast<uint32_t>(record.notes.load(std::memory_order_acquire));
    // The counters and notes lie outside the payload's sequence check. Loading the owner again
    // keeps values of two successive claims out of one entry.
    if (record.owner.load(std::memory_order_acquire) != owner) return false;
    if (!StatusOwnerRuns(payload.pid, payload.creation, true)) return false;
    // Ending both arrays here bounds the string copy below, whatever the shared memory held.
    payload.host[sizeof payload.host - 1] = '\0';
    payload.fields.last_error[sizeof payload.fields.last_error - 1] = '\0';
    entry->pid = payload.pid;
    entry->host = payload.host;
    entry->fields = payload.fields;
    return true;
}

}  // namespace

std::vector<StatusEntry> ReadStatus(const char** unavailable) {
    std::vector<StatusEntry> entries;
    HANDLE mapping = nullptr;
    StatusSection* section = nullptr;
    const StatusMapping mapped = MapStatusSection(false, &mapping, &section);
    if (unavailable) *unavailable = mapped == StatusMapping::kHeld ? kStatusHeld : nullptr;
    if (mapped != StatusMapping::kMapped) return entries;
    bool full = true;
    for (const StatusRecord& record : section->slots) {
        StatusEntry entry;
        if (ReadEntry(record, &entry)) entries.push_back(entry);
        // A slot that gave no entry may still be taken: if its payload could not be read, it
        // counts as free only once its process has ended.
        const int64_t owner = record.owner.load(std::memory_order_acquire);
        if (owner == 0 || StatusSlotAbandoned(record, owner)) full = false;
    }
    if (unavailable && full) *unavailable = kStatusFull;
    UnmapViewOfFile(section);
    CloseHandle(mapping);
    return entries;
}
