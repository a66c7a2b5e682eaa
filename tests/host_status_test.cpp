// asiohost --status: one line per driver object in use in the session, read from the status
// they publish, or "not in use"; it opens no driver. Runs alone, so that no other suite's
// driver objects are in use while it looks for none.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "status/status_section.h"
#include "status/status_slot.h"
#include "status/status_text.h"
#include "tests/support/host_program.h"
#include "tests/support/started_program.h"
#include "tests/support/status_claimer.h"

namespace {

constexpr DWORD kWatchdogMs = 10000;

TEST(HostStatus, WithoutDriverObjectsSaysNotInUse) {
    const ProgramRun run = RunCaptured(HostCommand("--status"));
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("\nnot in use"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("In use by"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("ASIO drivers installed"), std::string::npos) << "it does nothing else: " << run.out;
    EXPECT_EQ(run.out.find("Opening"), std::string::npos) << run.out;
}

TEST(HostStatus, ShowsEachDriverObjectInUse) {
    StatusFields fields = {StatusState::Prepared, 48000, 0, 128, 2, 8, "ASIO start() failure: kernel driver refused to start"};
    StartedProgram first(StatusClaimerCommand(fields, 500, 1));
    fields = {StatusState::Initialised, 44100, 0, 0, 0, 0, ""};
    StartedProgram second(StatusClaimerCommand(fields, 0, 0));
    ASSERT_TRUE(first.WaitForOutput("claimed", kWatchdogMs)) << first.Output();
    ASSERT_TRUE(second.WaitForOutput("claimed", kWatchdogMs)) << second.Output();

    const ProgramRun run = RunCaptured(HostCommand("--status"));
    EXPECT_EQ(run.exit_code, 0) << run.err;
    for (const std::string& line :
         {"In use by status_claimer.exe (" + std::to_string(first.id()) +
              "): prepared at 48000 Hz, 128 samples (2.67 ms), 2 in / 8 out, 1 late buffer - last error: ASIO start() "
              "failure: kernel driver refused to start\r\n",
          "In use by status_claimer.exe (" + std::to_string(second.id()) + "): initialised\r\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\nnot in:\n" << run.out;
    EXPECT_EQ(run.out.find("not in use"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Opening"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("not available"), std::string::npos) << run.out;
}

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Every slot in use by a running process: each shows, and the line after them says that a
// driver object made now would not, as that driver object does itself.
TEST(HostStatus, AFullSectionSaysSo) {
    const StatusFields fields = {StatusState::Initialised, 44100, 0, 0, 0, 0, ""};
    StartedProgram other(StatusClaimerCommand(fields, 0, 0));
    ASSERT_TRUE(other.WaitForOutput("claimed", kWatchdogMs)) << other.Output();
    std::vector<std::unique_ptr<StatusSlot>> slots;
    for (uint32_t slot = 1; slot < kStatusSlotCount; ++slot) {
        slots.emplace_back(new StatusSlot);
        slots.back()->Claim();
        ASSERT_EQ(slots.back()->Unavailable(), nullptr) << "slot " << slot;
    }
    StatusSlot one_too_many;
    one_too_many.Claim();
    EXPECT_STREQ(one_too_many.Unavailable(), kStatusFull);

    ProgramRun run = RunCaptured(HostCommand("--status"));
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_EQ(Count(run.out, "\r\nIn use by "), kStatusSlotCount) << run.out;
    EXPECT_EQ(Count(run.out, "In use by status_claimer.exe (" + std::to_string(other.id()) + "): initialised\r\n"), 1u)
        << run.out;
    const std::string last = UnavailableLine(kStatusFull) + "\r\n";
    EXPECT_EQ(run.out.rfind(last), run.out.size() - last.size()) << "the last line: " << run.out;

    other.Wait(0);  // its slot is free once it has ended
    run = RunCaptured(HostCommand("--status"));
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(Count(run.out, "\r\nIn use by "), kStatusSlotCount - 1) << run.out;
    EXPECT_EQ(run.out.find("not available"), std::string::npos) << run.out;
}

}  // namespace
