// A status section that someone else made first, under the section's name: while it is owned
// by another account, no driver object writes into it and no reader believes it. Runs alone,
// so that the name is free for the test to take.
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <cstring>
#include <memory>

#include "status/status_reader.h"
#include "status/status_section.h"
#include "status/status_slot.h"

namespace {

// A section under the status name, owned by `owner_kind` and open to everyone, laid out as a
// writer would lay it out, with one slot that claims to be this process's.
class SquattedSection {
public:
    explicit SquattedSection(WELL_KNOWN_SID_TYPE owner_kind) {
        alignas(8) BYTE owner[SECURITY_MAX_SID_SIZE];
        DWORD size = sizeof owner;
        SECURITY_DESCRIPTOR descriptor;
        if (!CreateWellKnownSid(owner_kind, nullptr, owner, &size) ||
            !InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
            !SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE) ||
            !SetSecurityDescriptorOwner(&descriptor, owner, FALSE))
            return;
        SECURITY_ATTRIBUTES attributes = {sizeof attributes, &descriptor, FALSE};
        _mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0, sizeof(StatusSection),
                                      kStatusSectionName);
        _existed = GetLastError() == ERROR_ALREADY_EXISTS;
        if (!_mapping || _existed) return;
        _section = static_cast<StatusSection*>(MapViewOfFile(_mapping, FILE_MAP_WRITE, 0, 0, 0));
        if (!_section) return;
        _section->version = kStatusLayoutVersion;
        _section->slot_count = kStatusSlotCount;
        _section->slot_size = sizeof(StatusRecord);
        _section->magic = kStatusMagic;
        StatusRecord& record = _section->slots[0];
        record.owner = static_cast<int64_t>(uint64_t{1} << 32 | GetCurrentProcessId());
        record.payload.tag = record.owner;
        record.payload.pid = GetCurrentProcessId();
        record.payload.creation = ProcessCreationTime(GetCurrentProcess());
        strcpy(record.payload.host, "SQUATTER.EXE");
        record.payload.fields.state = StatusState::Running;
    }
    ~SquattedSection() {
        if (_section) UnmapViewOfFile(_section);
        if (_mapping) CloseHandle(_mapping);
    }
    bool existed() const { return _existed; }
    StatusSection* section() const { return _section; }
    // The owner Windows recorded, as the given kind.
    bool OwnedBy(WELL_KNOWN_SID_TYPE kind) const {
        alignas(8) BYTE expected[SECURITY_MAX_SID_SIZE];
        DWORD size = sizeof expected;
        PSID owner = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (!CreateWellKnownSid(kind, nullptr, expected, &size) ||
            GetSecurityInfo(_mapping, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                            &descriptor) != ERROR_SUCCESS)
            return false;
        const bool same = EqualSid(owner, expected);
        LocalFree(descriptor);
        return same;
    }

private:
    HANDLE _mapping = nullptr;
    bool _existed = false;
    StatusSection* _section = nullptr;
};

bool InSection(StatusSlot& slot) {
    MEMORY_BASIC_INFORMATION region = {};
    return VirtualQuery(slot.Counters(), &region, sizeof region) == sizeof region && region.Type == MEM_MAPPED;
}

// Once the squatter's section is gone, the name is the user's again.
TEST(SquattedStatusSection, OwnedByAnotherAccountItIsNotUsed) {
    const WELL_KNOWN_SID_TYPE owner = WinBuiltinAdministratorsSid;
    auto squatted_holder = std::make_unique<SquattedSection>(owner);
    SquattedSection& squatted = *squatted_holder;
    ASSERT_FALSE(squatted.existed()) << "the section exists already: something still holds a driver object";
    ASSERT_NE(squatted.section(), nullptr) << "cannot make a section owned by another account here";
    ASSERT_TRUE(squatted.OwnedBy(owner)) << "the squatter's owner did not hold";

    EXPECT_TRUE(ReadStatus().empty()) << "a reader believes the squatter's slot";
    StatusSlot slot;
    slot.Claim();
    EXPECT_FALSE(InSection(slot)) << "the driver object writes into the squatter's section";
    slot.Publish(StatusFields{StatusState::Prepared, 48000, 0, 64, 2, 2, "x"});
    for (const StatusRecord& record : squatted.section()->slots)
        EXPECT_NE(record.payload.fields.state, StatusState::Prepared);
    EXPECT_EQ(squatted.section()->claims, 0);
    slot.Free();

    squatted_holder.reset();
    slot.Claim();
    EXPECT_TRUE(InSection(slot));
}

}  // namespace
