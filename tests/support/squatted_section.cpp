#include "tests/support/squatted_section.h"

#include <cstring>

namespace {

struct Sid {
    alignas(8) BYTE bytes[SECURITY_MAX_SID_SIZE];
};

bool WellKnown(WELL_KNOWN_SID_TYPE kind, Sid* sid) {
    DWORD size = sizeof sid->bytes;
    return CreateWellKnownSid(kind, nullptr, sid->bytes, &size) != FALSE;
}

bool CurrentUser(Sid* sid) {
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    alignas(8) BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    const BOOL read = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
    CloseHandle(token);
    return read && CopySid(sizeof sid->bytes, sid->bytes, reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);
}

// Owned by `owner`; a null `acl` with `dacl` lets everyone in, an empty one nobody.
bool Describe(SECURITY_DESCRIPTOR* descriptor, Sid* owner, ACL* acl) {
    return InitializeSecurityDescriptor(descriptor, SECURITY_DESCRIPTOR_REVISION) &&
           SetSecurityDescriptorDacl(descriptor, TRUE, acl, FALSE) &&
           SetSecurityDescriptorOwner(descriptor, owner->bytes, FALSE);
}

}  // namespace

const char* SquatName(Squat squat) {
    switch (squat) {
    case Squat::kAnotherOwner: return "owned by another account";
    case Squat::kDefaultSecurity: return "default security, garbage";
    case Squat::kDenyAll: return "a DACL that denies all";
    case Squat::kSmaller: return "one page";
    case Squat::kGarbage: return "another layout";
    case Squat::kMutex: return "a mutex";
    }
    return "?";
}

SquattedSection::SquattedSection(Squat squat) {
    Sid owner;
    if (!(squat == Squat::kAnotherOwner ? WellKnown(WinBuiltinAdministratorsSid, &owner) : CurrentUser(&owner)))
        return;
    SECURITY_DESCRIPTOR descriptor;
    ACL empty;
    if (!InitializeAcl(&empty, sizeof empty, ACL_REVISION) ||
        !Describe(&descriptor, &owner, squat == Squat::kDenyAll ? &empty : nullptr))
        return;
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, &descriptor, FALSE};
    SECURITY_ATTRIBUTES* security = squat == Squat::kDefaultSecurity ? nullptr : &attributes;
    const DWORD size = squat == Squat::kSmaller ? 4096 : sizeof(StatusSection);
    _object = squat == Squat::kMutex ? CreateMutexA(security, FALSE, kStatusSectionName)
                                     : CreateFileMappingA(INVALID_HANDLE_VALUE, security,
                                                          PAGE_READWRITE, 0, size, kStatusSectionName);
    if (!_object || GetLastError() == ERROR_ALREADY_EXISTS) return;
    _made = true;
    if (squat == Squat::kMutex || squat == Squat::kDenyAll || squat == Squat::kSmaller)
        return;
    StatusSection* section = static_cast<StatusSection*>(MapViewOfFile(_object, FILE_MAP_WRITE, 0, 0, 0));
    _made = section != nullptr;
    if (!section) return;
    if (squat == Squat::kDefaultSecurity) memset(static_cast<void*>(section), 0x5A, sizeof *section);
    if (squat == Squat::kGarbage) {
        section->version = kStatusLayoutVersion + 1;
        section->magic.store(static_cast<LONG>(kStatusMagic), std::memory_order_release);
    }
    if (squat != Squat::kAnotherOwner) {
        UnmapViewOfFile(section);
        return;
    }
    _section = section;
    section->version = kStatusLayoutVersion;
    section->slot_count = kStatusSlotCount;
    section->slot_size = sizeof(StatusRecord);
    section->magic.store(static_cast<LONG>(kStatusMagic), std::memory_order_release);
    StatusRecord& record = section->slots[0];
    record.payload.tag = static_cast<int64_t>(uint64_t{1} << 32 | GetCurrentProcessId());
    record.owner.store(record.payload.tag, std::memory_order_release);
    record.payload.pid = GetCurrentProcessId();
    record.payload.creation = ProcessCreationTime(GetCurrentProcess());
    strcpy(record.payload.host, "SQUATTER.EXE");
    record.payload.fields.state = StatusState::Running;
}

SquattedSection::~SquattedSection() {
    if (_section) UnmapViewOfFile(_section);
    if (_object) CloseHandle(_object);
}
