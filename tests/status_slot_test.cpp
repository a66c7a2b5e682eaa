// The live status section: slots claimed and published by driver objects, read whole by
// another process, skipped once their process is gone and taken again by a later claim.
// Other suites' driver objects may share the section: every check filters by process id.
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "status/status_reader.h"
#include "status/status_section.h"
#include "status/status_slot.h"
#include "tests/support/started_program.h"
#include "tests/support/status_claimer.h"
#include "tests/support/watchdog.h"

namespace {

// Claims slots, publishes into them and checks what ReadStatus returns for one process id. Started
// programs stand in for other processes, living or ended, while the slots of this process are
// driven directly through StatusSlot. Where the reader's answer is not enough, a test maps the
// section itself to look at owner tags or to forge a record. Slots are a shared, limited resource,
// so tests that exhaust them bound their claims by kStatusSlotCount.
constexpr DWORD kWatchdogMs = 10000;

// Inputs and outputs differ, 2 and 8, so that swapping them would be noticed. The structure starts
// zeroed, and snprintf cuts an overlong error text to fit and still terminates it.
StatusFields Fields(StatusState state, uint32_t rate, uint32_t buffer, const char* error = "") {
    StatusFields fields = {};
    fields.state = state;
    fields.sample_rate = rate;
    fields.dsd = rate == 2822400;
    fields.buffer_size = buffer;
    fields.inputs = 2;
    fields.outputs = 8;
    snprintf(fields.last_error, sizeof fields.last_error, "%s", error);
    return fields;
}

// Compares field by field and the text up to its terminator, so padding and bytes behind the text
// do not count.
bool SameFields(const StatusFields& a, const StatusFields& b) {
    return a.state == b.state && a.sample_rate == b.sample_rate && a.dsd == b.dsd && a.buffer_size == b.buffer_size &&
           a.inputs == b.inputs && a.outputs == b.outputs && strcmp(a.last_error, b.last_error) == 0;
}

// Reads the section anew at each call. One process can own several slots, so several entries may
// come back, and callers should not rely on their order.
std::vector<StatusEntry> EntriesOf(DWORD pid) {
    std::vector<StatusEntry> entries;
    for (const StatusEntry& entry : ReadStatus())
        if (entry.pid == pid) entries.push_back(entry);
    return entries;
}

// The section as its slots stand, mapped read-only for the test's own looking.
class SectionView {
public:
    SectionView() { MapStatusSection(false, &_mapping, &_section); }
    // The view is unmapped before its mapping handle is closed; either is skipped if it was never
    // obtained.
    ~SectionView() {
        if (_section) UnmapViewOfFile(_section);
        if (_mapping) CloseHandle(_mapping);
    }
    const StatusSection* section() const { return _section; }
    // The slot whose owner tag names process `pid`; -1 when none does.
    int SlotOf(DWORD pid) const {
        for (uint32_t index = 0; index < kStatusSlotCount; ++index)
            if (TagProcess(_section->slots[index].owner.load(std::memory_order_acquire)) == pid)
                return static_cast<int>(index);
        return -1;
    }

private:
    StatusSection* _section = nullptr;
    HANDLE _mapping = nullptr;
};

TEST(StatusSlot, PublishedFieldsAndCountersReadBackFromAnotherProcess) {
    Watchdog watchdog;
    const StatusFields fields = Fields(StatusState::Running, 48000, 128, "the codec went away");
    const uint32_t notes = TimeCriticalNote(1552) | kStatusNoteLogStopped;
    // The switch count needs more than 32 bits: cut to 32 it would read back as 3755744309.
    StartedProgram claimer(StatusClaimerCommand(fields, 12345678901ull, 7, notes));
    // The other process runs on its own time, so reading before it reports would race with its
    // claim.
    ASSERT_TRUE(claimer.WaitForOutput("claimed", kWatchdogMs)) << claimer.Output();

    const std::vector<StatusEntry> entries = EntriesOf(claimer.id());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].host, "status_claimer.exe");
    EXPECT_TRUE(SameFields(entries[0].fields, fields));
    EXPECT_EQ(entries[0].switches, 12345678901ull) << "64 bits whole";
    EXPECT_EQ(entries[0].late_buffers, 7u);
    EXPECT_EQ(entries[0].notes, notes);
    EXPECT_TRUE(EntriesOf(GetCurrentProcessId()).empty()) << "this process claimed nothing";
}

TEST(StatusSlot, TwoSlotsOfOneProcessAndFreeRemovesOne) {
    StatusSlot first, second;
    first.Claim();
    second.Claim();
    first.Publish(Fields(StatusState::Initialised, 44100, 0));
    second.Publish(Fields(StatusState::Prepared, 96000, 256));
    // Distinct counters are what lets the 3 stored below show up in one entry and not the other.
    ASSERT_NE(first.Counters(), second.Counters());
    second.Counters()->switches.store(3, std::memory_order_release);

    std::vector<StatusEntry> entries = EntriesOf(GetCurrentProcessId());
    ASSERT_EQ(entries.size(), 2u);
    // The order of the two entries is not assumed. If the Initialised one comes second, this is
    // false and the indexes below turn round: first at 1, second at 0.
    const bool first_is_first = entries[0].fields.state == StatusState::Initialised;
    EXPECT_TRUE(SameFields(entries[first_is_first ? 0 : 1].fields, Fields(StatusState::Initialised, 44100, 0)));
    EXPECT_TRUE(SameFields(entries[first_is_first ? 1 : 0].fields, Fields(StatusState::Prepared, 96000, 256)));
    EXPECT_EQ(entries[first_is_first ? 1 : 0].switches, 3u);

    first.Free();
    // A repeated Free must do nothing, and above all must not release the slot of the other
    // object: one entry has to remain.
    first.Free();
    entries = EntriesOf(GetCurrentProcessId());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].fields.state, StatusState::Prepared);
    // Without a slot the object still works, into private memory that nobody reads.
    first.Publish(Fields(StatusState::Running, 48000, 64));
    ASSERT_NE(first.Counters(), nullptr);
    first.Counters()->late_buffers.store(9, std::memory_order_release);
    EXPECT_EQ(EntriesOf(GetCurrentProcessId()).size(), 1u);
    second.Free();
    EXPECT_TRUE(EntriesOf(GetCurrentProcessId()).empty());
}

TEST(StatusSlot, AClaimShowsLoadedUntilTheFirstPublish) {
    StatusSlot slot;
    slot.Claim();
    slot.Claim();  // keeps the slot it has
    EXPECT_EQ(slot.Unavailable(), nullptr);
    const std::vector<StatusEntry> entries = EntriesOf(GetCurrentProcessId());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].fields.state, StatusState::Loaded);
    EXPECT_STREQ(entries[0].fields.last_error, "");
    EXPECT_EQ(entries[0].switches, 0u);
    EXPECT_EQ(entries[0].notes, 0u);
}

// The notes are replaced whole, and stand apart from the fields: a Publish keeps them, and
// they keep the fields.
TEST(StatusSlot, NotesAreReplacedWholeBesideTheFields) {
    StatusSlot slot;
    slot.Claim();
    const StatusFields fields = Fields(StatusState::Running, 44100, 441);
    // Successive values drop bits as well as add them. If SetNotes merged instead of replacing,
    // the last step would still show bits from the steps before.
    const uint32_t steps[] = {kStatusNoteProAudio, kStatusNoteProAudio | kStatusNoteLogStopped,
                              TimeCriticalNote(5), kStatusNoteLogStopped};
    for (uint32_t notes : steps) {
        SCOPED_TRACE(notes);
        slot.SetNotes(notes);
        slot.Publish(fields);
        const std::vector<StatusEntry> entries = EntriesOf(GetCurrentProcessId());
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].notes, notes);
        EXPECT_TRUE(SameFields(entries[0].fields, fields));
    }
    slot.Free();
    // Set while no slot is held, this must not be remembered and turn up after the Claim below.
    slot.SetNotes(kStatusNoteProAudio);  // nothing without a slot
    slot.Claim();
    const std::vector<StatusEntry> entries = EntriesOf(GetCurrentProcessId());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].notes, 0u) << "a claim starts without notes";
}

// Two writer threads publish records whose every field follows from one number; a reader
// meanwhile takes only whole records. The writers never stop for it.
TEST(StatusSlot, ReadersNeverSeeATornRecord) {
    Watchdog watchdog;
    StatusSlot slot;
    slot.Claim();
    std::atomic<bool> stop(false);
    // Both threads run this on one slot, starting at 2 and 3 and stepping by 2, so their numbers
    // never coincide while they differ in parity. It captures by reference, so the threads have to
    // be joined before the slot and the flag go.
    const auto write = [&](uint32_t start) {
        for (uint32_t n = start; !stop; n += 2) {
            StatusFields fields = {};
            fields.state = StatusState::Running;
            fields.sample_rate = fields.buffer_size = fields.inputs = fields.outputs = n;
            fields.dsd = n & 1;
            // For n = 131 this writes 31 letters 'b', as 131 % 26 is 1. At most 99 bytes are
            // filled and the rest stay zero, which ends the text.
            memset(fields.last_error, 'a' + n % 26, n % 100);
            slot.Publish(fields);
        }
    };
    std::thread even(write, 2), odd(write, 3);
    int whole = 0;
    for (int read = 0; read < 3000; ++read) {
        for (const StatusEntry& entry : EntriesOf(GetCurrentProcessId())) {
            const StatusFields& f = entry.fields;
            if (f.state == StatusState::Loaded) continue;  // before the first write
            const uint32_t n = f.sample_rate;
            // Everything is derived again from the sample rate. A mix of two records gives itself
            // away by a number, the parity or the text's length or first letter.
            ASSERT_TRUE(f.buffer_size == n && f.inputs == n && f.outputs == n && f.dsd == (n & 1) &&
                        strlen(f.last_error) == n % 100 && (n % 100 == 0 || f.last_error[0] == static_cast<char>('a' + n % 26)))
                << "torn at read " << read << ": " << n << " " << f.buffer_size << " " << f.inputs << " " << f.outputs;
            ++whole;
        }
    }
    stop = true;
    even.join();
    odd.join();
    // A read may return no entry while the writers are busy, so without this the test would pass
    // even if nothing had ever been checked.
    EXPECT_GT(whole, 0) << "no read ever got a whole record";
}

// A process ended without freeing its slot: readers skip the slot, and a claim that finds no
// free slot takes it. Claims made here fill the free slots first.
TEST(StatusSlot, ADeadProcessesSlotIsSkippedAndTakenAgain) {
    Watchdog watchdog;
    DWORD dead = 0;
    std::unique_ptr<SectionView> held;  // keeps the section when its last writer goes
    {
        StartedProgram claimer(StatusClaimerCommand(Fields(StatusState::Running, 48000, 128), 1, 0));
        ASSERT_TRUE(claimer.WaitForOutput("claimed", kWatchdogMs)) << claimer.Output();
        dead = claimer.id();
        ASSERT_EQ(EntriesOf(dead).size(), 1u);
        // Opened while the other process still lives. A named section goes when its last handle
        // and view are gone, and with it the slot to be examined.
        held.reset(new SectionView);
    }  // ended here, without a word to its slot
    const SectionView& view = *held;
    ASSERT_NE(view.section(), nullptr);
    const int slot = view.SlotOf(dead);
    ASSERT_GE(slot, 0) << "the slot still names the ended process";
    EXPECT_TRUE(EntriesOf(dead).empty()) << "a reader skips it";

    std::vector<std::unique_ptr<StatusSlot>> claims;
    // Each claim takes a free slot until none is left and the dead one has to serve. The bound
    // allows one claim more than there are slots, so the loop ends even if the dead slot is never
    // taken.
    while (view.SlotOf(dead) == slot && claims.size() <= kStatusSlotCount) {
        claims.emplace_back(new StatusSlot);
        claims.back()->Claim();
    }
    // The loop can also end at its bound, so the new owner is checked by itself.
    EXPECT_EQ(TagProcess(view.section()->slots[slot].owner.load(std::memory_order_acquire)), GetCurrentProcessId())
        << "taken by a claim of ours";
    // Equal counts show that each claim got a slot of its own; one left without a slot would make
    // the entries fewer.
    EXPECT_EQ(EntriesOf(GetCurrentProcessId()).size(), claims.size());
}

// A slot whose process id now names another process, this one, created later than the slot's
// owner: the creation time tells them apart.
TEST(StatusSlot, AReusedProcessIdIsNotTakenForTheOwner) {
    Watchdog watchdog;
    StatusSection* section = nullptr;
    HANDLE mapping = nullptr;
    ASSERT_EQ(MapStatusSection(true, &mapping, &section), StatusMapping::kMapped);
    StatusRecord* forged = nullptr;
    // The low half is this process's id and the high half is all ones: id 0x1234 gives
    // 0xFFFFFFFF00001234. The shift is done unsigned and converted afterwards.
    const int64_t tag = static_cast<int64_t>(uint64_t{0xFFFFFFFF} << 32 | GetCurrentProcessId());
    for (StatusRecord& record : section->slots) {
        // Set anew for each record, because a failed exchange overwrites it with the owner it
        // found.
        int64_t unowned = 0;
        // The test of forged comes first, so once one slot is taken the remaining records are left
        // untouched.
        if (!forged && record.owner.compare_exchange_strong(unowned, tag, std::memory_order_seq_cst)) forged = &record;
    }
    ASSERT_NE(forged, nullptr) << "no free slot";
    StatusPayload payload = {};
    payload.tag = tag;
    payload.pid = GetCurrentProcessId();
    payload.creation = ProcessCreationTime(GetCurrentProcess()) - 10000000;  // a second earlier
    payload.fields.state = StatusState::Running;
    // Adding two moves the sequence on but leaves it as even or odd as it was.
    forged->sequence.fetch_add(2, std::memory_order_seq_cst);
    memcpy(&forged->payload, &payload, sizeof payload);
    EXPECT_TRUE(EntriesOf(GetCurrentProcessId()).empty()) << "the earlier process's slot is not this one's";

    // The counter-check: nothing but the creation time changes, so the empty answer before was due
    // to that and not to a malformed record. Afterwards the earlier time is put back, so that the
    // claims below meet a slot whose owner is gone.
    payload.creation += 10000000;
    memcpy(&forged->payload, &payload, sizeof payload);
    EXPECT_EQ(EntriesOf(GetCurrentProcessId()).size(), 1u) << "with the right creation time it counts";
    payload.creation -= 10000000;
    memcpy(&forged->payload, &payload, sizeof payload);

    std::vector<std::unique_ptr<StatusSlot>> claims;
    // As with an ended process, the claims use up the free slots first, and the bound keeps the
    // loop finite.
    while (forged->owner.load(std::memory_order_acquire) == tag && claims.size() <= kStatusSlotCount) {
        claims.emplace_back(new StatusSlot);
        claims.back()->Claim();
    }
    EXPECT_NE(forged->owner.load(std::memory_order_acquire), tag) << "a claim took the slot";
    EXPECT_EQ(EntriesOf(GetCurrentProcessId()).size(), claims.size());
    // Has to come after the last use of forged, which points into this view.
    UnmapViewOfFile(section);
    CloseHandle(mapping);
}

TEST(StatusSlot, TheSectionIsTheUsersOnly) {
    StatusSlot slot;
    slot.Claim();
    // READ_CONTROL is enough to read the security descriptor. The claim above makes sure that the
    // name exists to be opened.
    HANDLE mapping = OpenFileMappingA(READ_CONTROL, FALSE, kStatusSectionName);
    ASSERT_NE(mapping, nullptr);
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // The owner and the DACL point into the descriptor allocated here. They outlive the mapping
    // handle, but the descriptor may be freed only after the last look at them.
    ASSERT_EQ(GetSecurityInfo(mapping, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &owner, nullptr, &dacl, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    CloseHandle(mapping);
    HANDLE token;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    // The call writes a TOKEN_USER with the SID behind it, so there is room for the largest SID.
    // The user SID taken from it points into this buffer.
    alignas(8) BYTE user[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, user, sizeof user, &size));
    CloseHandle(token);
    const PSID user_sid = reinterpret_cast<TOKEN_USER*>(user)->User.Sid;
    EXPECT_TRUE(EqualSid(owner, user_sid)) << "owned by the user";
    ASSERT_NE(dacl, nullptr) << "a null DACL lets everyone in";
    alignas(8) BYTE system[SECURITY_MAX_SID_SIZE];
    DWORD system_size = sizeof system;
    ASSERT_TRUE(CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &system_size));
    // The count is fixed so that an added entry fails the test even if it names one of the two
    // accepted accounts.
    ASSERT_EQ(dacl->AceCount, 2);
    for (WORD index = 0; index < dacl->AceCount; ++index) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, index, reinterpret_cast<void**>(&ace)));
        EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        // SidStart is the first part of a SID stored inside the entry, so its address serves as
        // the SID itself.
        const PSID sid = &ace->SidStart;
        EXPECT_TRUE(EqualSid(sid, user_sid) || EqualSid(sid, system)) << "ACE " << index << " for someone else";
    }
    LocalFree(descriptor);
}

}  // namespace
