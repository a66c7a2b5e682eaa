/*
 * Maps the named shared memory that holds the status slots, and tells whether a slot's owner still
 * runs. MapStatusSection creates or opens the section and accepts it only when the current user
 * owns it, the view is large enough and the header fits this layout. ReadStatusPayload copies a
 * payload between two loads of its sequence counter, and StatusSlotAbandoned joins that copy with
 * a process check.
 */
#include "status/status_section.h"

#include <aclapi.h>
#include <cstring>

namespace {

constexpr int kReadAttempts = 64;
constexpr int kSpinningAttempts = 16;  // then the writer, perhaps preempted, gets the processor

// Big enough for TOKEN_USER and the longest SID.
struct UserSid {
    alignas(8) BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    // The SID lies in this same buffer, so the pointer lasts only as long as the object, and a
    // copied UserSid would still point into the original.
    PSID sid() { return reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid; }
};

bool CurrentUser(UserSid* user) {
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    DWORD size = 0;
    const BOOL read = GetTokenInformation(token, TokenUser, user->buffer, sizeof user->buffer, &size);
    CloseHandle(token);
    return read != FALSE;
}

bool OwnedBy(HANDLE object, PSID user) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return false;
    // The owner SID points into the descriptor, so it must be compared before the descriptor is
    // freed.
    const bool owned = owner && EqualSid(owner, user);
    LocalFree(descriptor);
    return owned;
}

// Created owned by the user (not by the token's default owner, which is Administrators for an
// elevated administrator) and open to the user and SYSTEM only.
HANDLE CreateSection(PSID user) {
    alignas(8) BYTE system[SECURITY_MAX_SID_SIZE];
    DWORD system_size = sizeof system;
    if (!CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &system_size)) return nullptr;
    // Room for two entries with the longest SID: 8 + 2 * (12 + 68) = 168 bytes.
    alignas(8) BYTE acl_buffer[sizeof(ACL) + 2 * (sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE)];
    ACL* acl = reinterpret_cast<ACL*>(acl_buffer);
    SECURITY_DESCRIPTOR descriptor;
    if (!InitializeAcl(acl, sizeof acl_buffer, ACL_REVISION) ||
        !AddAccessAllowedAce(acl, ACL_REVISION, FILE_MAP_ALL_ACCESS, user) ||
        !AddAccessAllowedAce(acl, ACL_REVISION, FILE_MAP_ALL_ACCESS, system) ||
        !InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorOwner(&descriptor, user, FALSE))
        return nullptr;
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, &descriptor, FALSE};
    // If the name already exists, this opens that section and ignores the descriptor and size
    // given here, which is why the caller checks owner, size and layout afterwards.
    return CreateFileMappingA(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0, sizeof(StatusSection),
                              kStatusSectionName);
}

bool HoldsLayout(const StatusSection& section) {
    return section.magic.load(std::memory_order_acquire) == static_cast<LONG>(kStatusMagic) &&
           section.version == kStatusLayoutVersion &&
           section.slot_count == kStatusSlotCount && section.slot_size == sizeof(StatusRecord);
}

// Every writer writes the same header, so that one which finds it empty needs nobody else.
bool TakeLayout(StatusSection* section) {
    if (section->magic.load(std::memory_order_acquire) == 0) {
        section->version = kStatusLayoutVersion;
        section->slot_count = kStatusSlotCount;
        section->slot_size = sizeof(StatusRecord);
        LONG empty = 0;
        // The magic goes in last, so that whoever sees it also sees the three fields above. When
        // another writer was first, the exchange changes nothing and HoldsLayout judges what is
        // there.
        section->magic.compare_exchange_strong(empty, static_cast<LONG>(kStatusMagic), std::memory_order_seq_cst);
    }
    return HoldsLayout(*section);
}

}  // namespace

StatusMapping MapStatusSection(bool create, HANDLE* mapping, StatusSection** view) {
    *mapping = nullptr;
    *view = nullptr;
    UserSid user;
    if (!CurrentUser(&user)) return StatusMapping::kRefused;
    HANDLE section_handle = create ? CreateSection(user.sid())
                                   : OpenFileMappingA(FILE_MAP_WRITE | READ_CONTROL, FALSE, kStatusSectionName);
    // Taken before any other call can overwrite it, and needed on success too:
    // ERROR_ALREADY_EXISTS comes with a valid handle.
    const DWORD error = GetLastError();
    // Refused access, or the name taken by an object of another type, means someone has it.
    if (!section_handle) {
        if (!create && error == ERROR_FILE_NOT_FOUND) return StatusMapping::kMissing;
        return error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_HANDLE ? StatusMapping::kHeld
                                                                             : StatusMapping::kRefused;
    }
    const bool made = create && error != ERROR_ALREADY_EXISTS;
    void* mapped = nullptr;
    MEMORY_BASIC_INFORMATION region = {};
    if (OwnedBy(section_handle, user.sid())) mapped = MapViewOfFile(section_handle, FILE_MAP_WRITE, 0, 0, 0);
    // A section made smaller than this layout by someone else is not read past its end.
    if (mapped && VirtualQuery(mapped, &region, sizeof region) == sizeof region &&
        region.RegionSize >= sizeof(StatusSection)) {
        StatusSection* section = static_cast<StatusSection*>(mapped);
        // A reader accepts a zero magic, since a new section is all zeros until its creator fills
        // in the header.
        if (create ? TakeLayout(section)
                   : section->magic.load(std::memory_order_acquire) == 0 || HoldsLayout(*section)) {
            *mapping = section_handle;
            *view = section;
            return StatusMapping::kMapped;
        }
    }
    if (mapped) UnmapViewOfFile(mapped);
    CloseHandle(section_handle);
    // A section just made here that cannot be used is a plain failure; one that was there before
    // belongs to someone else or has another layout.
    return made ? StatusMapping::kRefused : StatusMapping::kHeld;
}

int64_t ProcessCreationTime(HANDLE process) {
    FILETIME creation, exit, kernel, user;
    if (!GetProcessTimes(process, &creation, &exit, &kernel, &user)) return 0;
    // The high half is widened before the shift: high 1 and low 2 give 0x100000002.
    return static_cast<int64_t>(static_cast<uint64_t>(creation.dwHighDateTime) << 32 | creation.dwLowDateTime);
}

// Process ids are reused, so a matching creation time is what ties the id to the process that
// claimed the slot. Without a known time, any running process with that id counts as the owner.
bool StatusOwnerRuns(uint32_t pid, int64_t creation, bool creation_known) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    // A process closed to us exists all the same.
    if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    // A process that has ended can still be opened while someone holds a handle to it, so opening
    // it proves nothing.
    bool runs = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    if (runs && creation_known) runs = ProcessCreationTime(process) == creation;
    CloseHandle(process);
    return runs;
}

bool StatusSlotAbandoned(const StatusRecord& record, int64_t tag) {
    StatusPayload payload;
    // A payload left by an earlier claim has another tag, and its creation time is then not
    // compared; the process id comes from the tag itself.
    const bool known = ReadStatusPayload(record, &payload) && payload.tag == tag;
    return !StatusOwnerRuns(TagProcess(tag), payload.creation, known);
}

bool ReadStatusPayload(const StatusRecord& record, StatusPayload* payload) {
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        const LONG before = record.sequence.load(std::memory_order_acquire);
        // An odd counter means a write is under way. With 6 before the copy, only 6 after it
        // accepts the payload; 7 or 8 means a writer came in between, and the copy is retried.
        if (!(before & 1)) {
            std::atomic_thread_fence(std::memory_order_seq_cst);
            memcpy(payload, &record.payload, sizeof *payload);
            std::atomic_thread_fence(std::memory_order_seq_cst);
            if (record.sequence.load(std::memory_order_acquire) == before) return true;
        }
        // Attempts 0 to 15 spin and 16 to 63 give up the processor; after that the read fails
        // rather than wait on a writer that may have died halfway.
        if (attempt < kSpinningAttempts) {
            YieldProcessor();
        } else {
            SwitchToThread();
        }
    }
    return false;
}
