// The simulated codec's environment overrides: each accepted value lands in its default, and
// any other TWHDSIM_ variable or value fails the load of twhdsim.dll with a line that names it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/env_overrides.h"
#include "tests/support/host_program.h"
#include "tests/support/started_program.h"

namespace {

// An environment block of the given entries, as GetEnvironmentStringsA hands it out.
std::string Block(const std::vector<std::string>& entries) {
    std::string block;
    // std::string holds embedded NULs, so each entry keeps its terminator; one more NUL ends the
    // block. Block({"A=1"}) is A=1 followed by two NULs.
    for (const std::string& entry : entries) block += entry + '\0';
    return block + '\0';
}

TEST(Overrides, NoVariableKeepsEveryDefault) {
    sim::Overrides overrides;
    std::string error;
    // None of these is a setting: one has no underscore after TWHDSIM, another has the prefix in
    // the middle, and its bad value must not be looked at.
    ASSERT_TRUE(sim::ParseOverrides(Block({"PATH=C:\\windows", "TWHDSIMX=1", "XTWHDSIM_PACING=fsat"}).c_str(),
                                    &overrides, &error))
        << error;
    // Compared with a fresh object, so the test holds when a default changes.
    const sim::Overrides defaults;
    EXPECT_EQ(overrides.present, defaults.present);
    EXPECT_EQ(overrides.inputs, defaults.inputs);
    EXPECT_EQ(overrides.outputs, defaults.outputs);
    EXPECT_EQ(overrides.rate_mask, defaults.rate_mask);
    EXPECT_EQ(overrides.dsd, defaults.dsd);
    EXPECT_EQ(overrides.input_source, defaults.input_source);
    EXPECT_EQ(overrides.pacing, defaults.pacing);
}

// A pointer to member names the field, so one test body can check settings stored in different
// fields.
struct Accepted {
    const char* entry;
    uint32_t sim::Overrides::*number;  // the field it sets, when a number
    uint32_t value;
};

// Covers both ends of the channel range, a name in lower case, and masks in hex and in decimal:
// 4095 is 0xFFF, all twelve bits.
const Accepted kAcceptedNumbers[] = {
    {"TWHDSIM_INPUTS=0", &sim::Overrides::inputs, 0},
    {"TWHDSIM_INPUTS=32", &sim::Overrides::inputs, 32},
    {"TWHDSIM_OUTPUTS=5", &sim::Overrides::outputs, 5},
    {"twhdsim_outputs=7", &sim::Overrides::outputs, 7},
    {"TWHDSIM_RATE_MASK=0x60", &sim::Overrides::rate_mask, 0x60},
    {"TWHDSIM_RATE_MASK=4095", &sim::Overrides::rate_mask, 0xFFF},
    {"TWHDSIM_RATE_MASK=0", &sim::Overrides::rate_mask, 0},
};

class AcceptedNumber : public ::testing::TestWithParam<Accepted> {};

TEST_P(AcceptedNumber, SetsItsDefault) {
    sim::Overrides overrides;
    std::string error;
    ASSERT_TRUE(sim::ParseOverrides(Block({GetParam().entry}).c_str(), &overrides, &error)) << error;
    // The dot binds tighter than .*, so this reads the member that GetParam().number points to.
    EXPECT_EQ(overrides.*GetParam().number, GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Table, AcceptedNumber, ::testing::ValuesIn(kAcceptedNumbers));

TEST(Overrides, WordsAndSwitchesSetTheirDefaults) {
    sim::Overrides overrides;
    std::string error;
    ASSERT_TRUE(sim::ParseOverrides(
        Block({"TWHDSIM_PRESENT=0", "TWHDSIM_DSD=0", "TWHDSIM_INPUT=generator", "TWHDSIM_PACING=manual"}).c_str(),
        &overrides, &error))
        << error;
    EXPECT_FALSE(overrides.present);
    EXPECT_FALSE(overrides.dsd);
    EXPECT_EQ(overrides.input_source, TWSIM_INPUT_GENERATOR);
    EXPECT_EQ(overrides.pacing, TWSIM_PACING_MANUAL);
    // Parses into the object already changed above, so fast and loopback must replace manual and
    // generator instead of passing on untouched defaults.
    ASSERT_TRUE(sim::ParseOverrides(Block({"TWHDSIM_PACING=fast", "TWHDSIM_INPUT=loopback"}).c_str(), &overrides,
                                    &error));
    EXPECT_EQ(overrides.pacing, TWSIM_PACING_FAST);
    EXPECT_EQ(overrides.input_source, TWSIM_INPUT_LOOPBACK);
}

struct Refused {
    const char* entry;
    const char* message;  // the whole message
};

// The last test picks entries 0, 4 and 12 by index, so a new entry belongs at the end. 0x1000 is
// one more than the largest mask, 0xFFF. Hex is taken for the mask but refused for a channel
// count, and the long run of nines must be refused, not wrapped into range.
const Refused kRefused[] = {
    {"TWHDSIM_PACING=fsat", "TWHDSIM_PACING=fsat is not accepted; TWHDSIM_PACING takes realtime, manual or fast"},
    {"TWHDSIM_PACING=", "TWHDSIM_PACING= is not accepted; TWHDSIM_PACING takes realtime, manual or fast"},
    {"TWHDSIM_INPUT=loop", "TWHDSIM_INPUT=loop is not accepted; TWHDSIM_INPUT takes loopback or generator"},
    {"TWHDSIM_INPUTS=abc", "TWHDSIM_INPUTS=abc is not accepted; TWHDSIM_INPUTS takes a channel count from 0 to 32"},
    {"TWHDSIM_INPUTS=40", "TWHDSIM_INPUTS=40 is not accepted; TWHDSIM_INPUTS takes a channel count from 0 to 32"},
    {"TWHDSIM_OUTPUTS=-1", "TWHDSIM_OUTPUTS=-1 is not accepted; TWHDSIM_OUTPUTS takes a channel count from 0 to 32"},
    {"TWHDSIM_OUTPUTS=0x8", "TWHDSIM_OUTPUTS=0x8 is not accepted; TWHDSIM_OUTPUTS takes a channel count from 0 to 32"},
    {"TWHDSIM_OUTPUTS=99999999999999999999",
     "TWHDSIM_OUTPUTS=99999999999999999999 is not accepted; TWHDSIM_OUTPUTS takes a channel count from 0 to 32"},
    {"TWHDSIM_RATE_MASK=0x1000",
     "TWHDSIM_RATE_MASK=0x1000 is not accepted; TWHDSIM_RATE_MASK takes a mask of the 12 PCM rates from 8000 to "
     "384000 Hz, 0 to 0xFFF (decimal or 0x hex)"},
    {"TWHDSIM_RATE_MASK=0x", "TWHDSIM_RATE_MASK=0x is not accepted; TWHDSIM_RATE_MASK takes a mask of the 12 PCM "
                             "rates from 8000 to 384000 Hz, 0 to 0xFFF (decimal or 0x hex)"},
    {"TWHDSIM_PRESENT=yes", "TWHDSIM_PRESENT=yes is not accepted; TWHDSIM_PRESENT takes 0 (no codec) or 1"},
    {"TWHDSIM_DSD=2", "TWHDSIM_DSD=2 is not accepted; TWHDSIM_DSD takes 0 (PCM only) or 1"},
    {"TWHDSIM_PACE=fast",
     "TWHDSIM_PACE is not a setting of the simulated codec; the settings are TWHDSIM_PRESENT, TWHDSIM_INPUTS, "
     "TWHDSIM_OUTPUTS, TWHDSIM_RATE_MASK, TWHDSIM_DSD, TWHDSIM_INPUT, TWHDSIM_PACING"},
};

class RefusedOverride : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedOverride, NamesTheVariableTheValueAndWhatIsAccepted) {
    sim::Overrides overrides;
    std::string error;
    // A valid entry comes first, so the parser has to go on past it to find the one it refuses.
    EXPECT_FALSE(sim::ParseOverrides(Block({"TWHDSIM_INPUTS=4", GetParam().entry}).c_str(), &overrides, &error));
    // The whole text is compared, because it is what the user gets to see when the load fails.
    EXPECT_EQ(error, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedOverride, ::testing::ValuesIn(kRefused));

// The whole path as a host meets it: twhdsim.dll does not load, its reason is on the standard
// error, and the host names the module that could not be loaded.
TEST(RefusedOverride, FailsTheLoadOfTheSimulatedCodecInAHost) {
    // One bad word, one number out of range and one unknown variable: entries 0, 4 and 12 of
    // kRefused.
    for (const Refused& refused : {kRefused[0], kRefused[4], kRefused[12]}) {
        const ProgramRun run = RunCaptured(HostOnTestDriver("--seconds 1"), {refused.entry}, 30000);
        EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
        // The text that ParseOverrides returned must reach standard error behind the module name.
        EXPECT_NE(run.err.find(std::string("twhdsim.dll: ") + refused.message), std::string::npos) << run.err;
        EXPECT_NE(run.out.find("cannot open the driver: cannot load"), std::string::npos) << run.out;
        // The host must stop before it gets to streaming.
        EXPECT_EQ(run.out.find("Streaming"), std::string::npos) << run.out;
    }
}

}  // namespace
