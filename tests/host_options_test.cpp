// The host tool's command line: every bad option or value is refused before anything is
// opened or allocated, with a message that names it and what it takes; --help shows the
// options with their defaults.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/host_program.h"
#include "tests/support/started_program.h"
#include "version.h"

namespace {

// Kept apart from 1, which the host returns when the command line is fine but the run fails.
constexpr long kUsageExit = 2;

// One row of the table below: the arguments as typed, and the pieces of text that the refusal must
// contain.
struct BadCommandLine {
    const char* arguments;
    std::vector<const char*> message;  // what stderr must say, in this order
};

// Many rows sit just outside a limit: 33 channels where 32 is the most, a buffer of 0 where 1 is
// the least. The --dsd rows come in both orders, because the rate can only be judged once the
// whole line is read: 2822400 is right with --dsd and refused without it.
const BadCommandLine kBadCommandLines[] = {
    {"--frobnicate", {"unknown option --frobnicate", "--help"}},
    {"-x", {"unknown option -x"}},
    {"--rate", {"--rate needs a value", "8000 to 384000"}},
    {"--seconds 2 --wav", {"--wav needs a value", "a file path"}},
    {"--rate abc", {"--rate abc", "not accepted", "8000 to 384000, or 2822400 with --dsd"}},
    {"--rate 0", {"--rate 0", "not accepted", "8000 to 384000"}},
    {"--rate 44100.5", {"--rate 44100.5", "not accepted"}},
    {"--seconds 1e9", {"--seconds 1e9", "not accepted", "up to 600"}},
    {"--seconds 0", {"--seconds 0", "not accepted", "above 0"}},
    {"--seconds nan", {"--seconds nan", "not accepted"}},
    {"--buffer 99999999999", {"--buffer 99999999999", "not accepted", "1 to 1048576"}},
    {"--buffer -5", {"--buffer -5", "not accepted", "1 to 1048576"}},
    {"--buffer 0", {"--buffer 0", "not accepted"}},
    {"--channels 33", {"--channels 33", "not accepted", "0 to 32"}},
    {"--channels two", {"--channels two", "not accepted", "0 to 32"}},
    {"--monitor maybe", {"--monitor maybe", "not accepted", "on or off"}},
    {"--dsd --rate 48000", {"--rate 48000 with --dsd", "not accepted", "2822400 Hz only"}},
    {"--rate 96000 --dsd", {"--rate 96000 with --dsd", "2822400 Hz only"}},
    {"--rate 2822400", {"--rate 2822400 without --dsd", "add --dsd", "8000 to 384000"}},
    {"--driver \"\"", {"--driver", "not accepted", "a driver's name"}},
};

class BadOption : public ::testing::TestWithParam<BadCommandLine> {};

// Refusals go to stderr, while the lines that show real work go to stdout. Checking both proves
// that the host explained itself and stopped there.
TEST_P(BadOption, IsRefusedByNameBeforeAnythingIsOpened) {
    const ProgramRun run = RunCaptured(HostOnTestDriver(GetParam().arguments));
    EXPECT_EQ(run.exit_code, kUsageExit) << run.out << run.err;
    // Each search begins where the previous piece was found, so the pieces must appear in the
    // table's order. For "--rate abc" the option is named first, then "not accepted", then the
    // range.
    size_t at = 0;
    for (const char* part : GetParam().message) {
        at = run.err.find(part, at);
        // This has to be fatal: a failed search leaves npos in `at`, and any search from there
        // would fail too and hide the piece that is really missing.
        ASSERT_NE(at, std::string::npos) << "missing \"" << part << "\" in: " << run.err;
    }
    EXPECT_EQ(run.out.find("Opening"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("ASIO drivers installed"), std::string::npos) << run.out;
}

// Each row becomes a test of its own, numbered by its place in the table, so a row inserted in the
// middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Table, BadOption, ::testing::ValuesIn(kBadCommandLines));

TEST(Help, ListsEveryOptionWithItsDefaultRangeAndTheVersion) {
    const ProgramRun run = RunCaptured(HostCommand("--help"));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find(std::string("asiohost ") + ASIOTWHD_VERSION_STRING), std::string::npos) << run.out;
    for (const char* option : {"--list", "--status", "--driver NAME", "--dll PATH", "--unregister", "--panel", "--trace",
                               "--rate HZ", "--buffer N", "--channels N", "--seconds S", "--dsd", "--monitor on|off",
                               "--wav PATH", "--csv PATH", "--svg PATH"})
        EXPECT_NE(run.out.find(std::string("  ") + option + " "), std::string::npos) << option;
    for (const char* default_text : {"(default \"ASIO TWHDA\")", "(default 3)", "(default capture.wav)",
                                     "(default: the driver's preferred size)", "(default: all)"})
        EXPECT_NE(run.out.find(default_text), std::string::npos) << default_text;
    for (const char* range : {"takes a sample rate in Hz from 8000 to 384000, or 2822400 with --dsd",
                              "takes a whole number of samples from 1 to 1048576", "takes a whole number from 0 to 32",
                              "takes a number of seconds above 0 and up to 600", "takes on or off"})
        EXPECT_NE(run.out.find(range), std::string::npos) << range;
    EXPECT_EQ(run.out.find("ASIO drivers installed"), std::string::npos) << "--help did more than explain";
}

TEST(Help, ShortAndWindowsFormsShowTheSameText) {
    const std::string help = RunCaptured(HostCommand("--help")).out;
    for (const char* form : {"-h", "/?"}) {
        const ProgramRun run = RunCaptured(HostCommand(form));
        EXPECT_EQ(run.exit_code, 0) << form << run.err;
        EXPECT_EQ(run.out, help) << form;
    }
}

}  // namespace
