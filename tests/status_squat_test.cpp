// The status section's name held by another program before any driver object is made: no
// driver object writes into what it finds there, none believes it, and each says why it has no
// slot, as asiohost --status does while a driver object lives. Runs alone, so that the name is
// free for the test to take.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "status/status_reader.h"
#include "status/status_section.h"
#include "status/status_slot.h"
#include "status/status_text.h"
#include "tests/support/driver_module.h"
#include "tests/support/host_program.h"
#include "tests/support/squatted_section.h"
#include "tests/support/started_program.h"

namespace {

bool InSection(StatusSlot& slot) {
    MEMORY_BASIC_INFORMATION region = {};
    return VirtualQuery(slot.Counters(), &region, sizeof region) == sizeof region && region.Type == MEM_MAPPED;
}

class SquattedStatusSection : public ::testing::TestWithParam<Squat> {};

// Once the squatter's object is gone, the name is the user's again.
TEST_P(SquattedStatusSection, NoDriverObjectUsesItAndEachSaysWhy) {
    auto squatted = std::make_unique<SquattedSection>(GetParam());
    ASSERT_TRUE(squatted->made()) << "the name exists already, or the squatter's object cannot be made here";

    const char* unavailable = nullptr;
    EXPECT_TRUE(ReadStatus(&unavailable).empty()) << "a reader believes the squatter's slot";
    EXPECT_STREQ(unavailable, kStatusHeld);
    StatusSlot slot;
    slot.Claim();
    EXPECT_FALSE(InSection(slot)) << "the driver object writes into the squatter's section";
    EXPECT_STREQ(slot.Unavailable(), kStatusHeld);
    slot.Publish(StatusFields{StatusState::Prepared, 48000, 0, 64, 2, 2, "x"});
    slot.SetNotes(kStatusNoteLogStopped);
    if (StatusSection* section = squatted->section()) {
        for (const StatusRecord& record : section->slots) {
            EXPECT_NE(record.payload.fields.state, StatusState::Prepared);
            EXPECT_EQ(record.notes.load(std::memory_order_acquire), 0);
        }
        EXPECT_EQ(section->claims.load(std::memory_order_acquire), 0);
    }

    {
        DriverPtr driver = CreateDriver();
        ASSERT_TRUE(driver);
        const ProgramRun run = RunCaptured(HostCommand("--status"));
        EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
        EXPECT_NE(run.out.find("\r\n" + UnavailableLine(kStatusHeld) + "\r\n"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("not in use"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("In use by"), std::string::npos) << run.out;
    }
    slot.Free();

    squatted.reset();
    slot.Claim();
    EXPECT_TRUE(InSection(slot));
    EXPECT_EQ(slot.Unavailable(), nullptr);
    EXPECT_TRUE(ReadStatus(&unavailable).size() == 1 && !unavailable);
}

INSTANTIATE_TEST_SUITE_P(EachForm, SquattedStatusSection, ::testing::ValuesIn(kSquats),
                         [](const ::testing::TestParamInfo<Squat>& info) {
                             std::string name = SquatName(info.param);
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
