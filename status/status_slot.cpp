#include "status/status_slot.h"

#include <cstdio>
#include <cstring>

#include "status/status_section.h"

namespace {

int64_t ThisProcessCreationTime() { return ProcessCreationTime(GetCurrentProcess()); }

// The slot passes from owner `from` to `to` unless another claim moved it first.
bool PassOwner(StatusRecord& record, int64_t from, int64_t to) {
    return record.owner.compare_exchange_strong(from, to, std::memory_order_seq_cst);
}

// A free slot first; only when there is none, one whose owner died.
StatusRecord* TakeSlot(StatusSection* section, int64_t tag) {
    for (StatusRecord& record : section->slots)
        if (record.owner.load(std::memory_order_acquire) == 0 && PassOwner(record, 0, tag)) return &record;
    for (StatusRecord& record : section->slots) {
        const int64_t owner = record.owner.load(std::memory_order_acquire);
        if (owner != 0 && StatusSlotAbandoned(record, owner) && PassOwner(record, owner, tag)) return &record;
    }
    return nullptr;
}

// Writes `fields` whole into a slot this object owns; writers are serialised by the caller.
// A sequence left odd by a writer that died mid-write is taken as the start of this write.
void WritePayload(StatusRecord* record, const StatusPayload& payload) {
    const LONG writing = record->sequence.load(std::memory_order_acquire) | 1;
    record->sequence.exchange(writing, std::memory_order_seq_cst);
    memcpy(&record->payload, &payload, sizeof payload);
    record->sequence.exchange(writing + 1, std::memory_order_seq_cst);
}

}  // namespace

void HostProgramName(char* name, size_t capacity) {
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    const char* file = path;
    for (DWORD at = 0; at < length && at < sizeof path; ++at)
        if (path[at] == '\\' || path[at] == '/') file = path + at + 1;
    snprintf(name, capacity, "%s", file);
}

StatusSlot::StatusSlot() = default;

StatusSlot::~StatusSlot() { Free(); }

void StatusSlot::Claim() {
    AcquireSRWLockExclusive(&_writing);
    if (!_section) {
        const StatusMapping mapped = MapStatusSection(true, &_mapping, &_section);
        _unavailable = mapped == StatusMapping::kMapped ? nullptr
                       : mapped == StatusMapping::kHeld ? kStatusHeld
                                                        : kStatusRefused;
    }
    if (_section && !_record) {
        const uint32_t claim = static_cast<uint32_t>(_section->claims.fetch_add(1, std::memory_order_seq_cst) + 1);
        _tag = static_cast<int64_t>(static_cast<uint64_t>(claim) << 32 | GetCurrentProcessId());
        _record = TakeSlot(_section, _tag);
    }
    if (_record) {
        _record->counters.switches.store(0, std::memory_order_release);
        _record->counters.late_buffers.store(0, std::memory_order_release);
        _record->notes.exchange(0, std::memory_order_seq_cst);
        StatusPayload payload = {};
        payload.tag = _tag;
        payload.creation = ThisProcessCreationTime();
        payload.pid = GetCurrentProcessId();
        HostProgramName(payload.host, sizeof payload.host);
        payload.fields.state = StatusState::Loaded;
        WritePayload(_record, payload);
    } else if (_section) {
        // Every slot is in use by running processes: no section, as if there were none.
        UnmapViewOfFile(_section);
        CloseHandle(_mapping);
        _section = nullptr;
        _mapping = nullptr;
        _unavailable = kStatusFull;
    }
    ReleaseSRWLockExclusive(&_writing);
}

const char* StatusSlot::Unavailable() const { return _unavailable; }

void StatusSlot::SetNotes(uint32_t notes, uint32_t mask) {
    AcquireSRWLockExclusive(&_writing);
    if (_record) {
        const uint32_t kept = static_cast<uint32_t>(_record->notes.load(std::memory_order_acquire)) & ~mask;
        _record->notes.exchange(static_cast<LONG>(kept | (notes & mask)), std::memory_order_seq_cst);
    }
    ReleaseSRWLockExclusive(&_writing);
}

void StatusSlot::Publish(const StatusFields& fields) {
    AcquireSRWLockExclusive(&_writing);
    if (_record) {
        StatusPayload payload;
        memcpy(&payload, &_record->payload, sizeof payload);
        payload.fields = fields;
        payload.fields.last_error[sizeof payload.fields.last_error - 1] = '\0';
        WritePayload(_record, payload);
    }
    ReleaseSRWLockExclusive(&_writing);
}

StreamCounters* StatusSlot::Counters() { return _record ? &_record->counters : &_private; }

void StatusSlot::Free() {
    AcquireSRWLockExclusive(&_writing);
    // Only this claim is given up, should the slot have been taken from it meanwhile.
    if (_record) PassOwner(*_record, _tag, 0);
    _record = nullptr;
    if (_section) UnmapViewOfFile(_section);
    if (_mapping) CloseHandle(_mapping);
    _section = nullptr;
    _mapping = nullptr;
    ReleaseSRWLockExclusive(&_writing);
}
