// The layout of the session's status section and the checks both its writers and its readers
// make: who owns it, and whether a slot's owner still runs. Linked into the driver.
#pragma once

#include <windows.h>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "status/status_slot.h"

// The layout version is part of the name, so that drivers of another layout never share it.
#define STATUS_SECTION_NAME "Local\\AsioTwHd.Status.1"
constexpr char kStatusSectionName[] = STATUS_SECTION_NAME;
constexpr uint32_t kStatusMagic = 0x53485441;  // "ATHS"
constexpr uint32_t kStatusLayoutVersion = 1;
constexpr uint32_t kStatusSlotCount = 32;
constexpr size_t kStatusHostChars = 64;

// What a reader copies whole under the slot's sequence.
struct StatusPayload {
    int64_t tag;        // the owner tag it was written for
    int64_t creation;   // the owner process's creation time, as GetProcessTimes gives it
    uint32_t pid;
    char host[kStatusHostChars];  // the host program's file name
    StatusFields fields;
};

struct alignas(8) StatusRecord {
    // 0 while free; else claim number << 32 | process id. Claims compare-exchange it, and the
    // claim number keeps a slot freed and taken again from looking unchanged.
    std::atomic<int64_t> owner;
    std::atomic<LONG> sequence;  // odd while the payload is being written
    std::atomic<LONG> notes;     // kStatusNote* bits, written whole by the owner, outside the sequence
    StatusPayload payload;
    StreamCounters counters;
};

struct StatusSection {
    std::atomic<LONG> magic;  // set last, when the fields below hold the layout
    uint32_t version;
    uint32_t slot_count;
    uint32_t slot_size;
    std::atomic<LONG> claims;  // claim numbers handed out so far
    uint32_t reserved[3];
    StatusRecord slots[kStatusSlotCount];
};
// Other processes of either bitness map this layout: nothing in it may move.
static_assert(sizeof(StatusFields) == 152 && sizeof(StatusPayload) == 240, "payload layout");
static_assert(offsetof(StatusPayload, creation) == 8 && offsetof(StatusPayload, pid) == 16 &&
                  offsetof(StatusPayload, host) == 20 && offsetof(StatusPayload, fields) == 84,
              "payload layout");
static_assert(sizeof(StreamCounters) == 16 && offsetof(StreamCounters, late_buffers) == 8, "counters layout");
static_assert(sizeof(StatusRecord) == 272 && alignof(StatusRecord) == 8, "slot layout");
static_assert(offsetof(StatusRecord, sequence) == 8 && offsetof(StatusRecord, notes) == 12 &&
                  offsetof(StatusRecord, payload) == 16 && offsetof(StatusRecord, counters) == 256,
              "slot layout");
static_assert(sizeof(StatusSection) == 8736, "section layout");
static_assert(offsetof(StatusSection, version) == 4 && offsetof(StatusSection, slot_count) == 8 &&
                  offsetof(StatusSection, slot_size) == 12 && offsetof(StatusSection, claims) == 16 &&
                  offsetof(StatusSection, reserved) == 20 && offsetof(StatusSection, slots) == 32,
              "section layout");

inline uint32_t TagProcess(int64_t tag) { return static_cast<uint32_t>(tag); }

// Why a driver object has no slot, in the words the status shows after "not available: ".
constexpr char kStatusHeld[] = "another program holds " STATUS_SECTION_NAME;
constexpr char kStatusFull[] = "all 32 of its slots are held by running programs";
constexpr char kStatusRefused[] = "Windows would not make " STATUS_SECTION_NAME;
static_assert(kStatusSlotCount == 32, "kStatusFull names the count");

enum class StatusMapping { kMapped, kMissing, kHeld, kRefused };

// Maps the section for writing, creating it (for the current user only, and SYSTEM) when
// `create` and it is missing. kMapped only when it is owned by the current user, open to it for
// writing and holds this layout (or was empty: then a writer lays it out, a reader finds its
// magic still 0). A section that exists and fails any of that is kHeld: no writer can use it;
// kMissing is for readers only, kRefused for a section this call made and could not map. On
// kMapped *mapping and *view are set; the caller unmaps the view and closes the handle.
StatusMapping MapStatusSection(bool create, HANDLE* mapping, StatusSection** view);

// True when the slot's owner tagged `tag` is gone, judged by the creation time its payload
// holds where that was written for this very claim; a payload not yet written (or abandoned
// mid-write) leaves only the process id to go by.
bool StatusSlotAbandoned(const StatusRecord& record, int64_t tag);

// False once the process is gone, or when its id now names a process created at another time
// than `creation` (checked only when `creation_known`).
bool StatusOwnerRuns(uint32_t pid, int64_t creation, bool creation_known);

// The payload copied whole: false when the slot is written through every attempt.
bool ReadStatusPayload(const StatusRecord& record, StatusPayload* payload);

// This process's creation time as StatusOwnerRuns compares it; 0 when unknown.
int64_t ProcessCreationTime(HANDLE process);
