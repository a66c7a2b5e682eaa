// future: the nine selectors the driver answers, every other one refused, the I/O format
// switch and its effects on the rest of the driver, and time-code reading.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/kernel_protocol.h"
#include "sim/twhdsim.h"
#include "tests/support/driver_module.h"
#include "tests/support/host_recorder.h"
#include "tests/support/stream_setup.h"

namespace {

constexpr char kNotSupported[] = "ASIO future() failure: selector not supported";
constexpr char kCanDoUnsupported[] = "ASIO CanIoFormat failure: unsupported format";
constexpr char kSetUnsupported[] = "ASIO SetIoFormat failure: unsupported format";
constexpr char kSetNotInitialized[] = "ASIO SetIoFormat failure: not in initialized state";

constexpr unsigned char kPattern = 0xA5;

// An opt record: a pattern everywhere but the first 32-bit word.
ASIOIoFormat Opt(long first) {
    ASIOIoFormat opt;
    // The whole record is filled first and the first word set afterwards; the other order would
    // wipe `first`.
    memset(&opt, kPattern, sizeof opt);
    opt.FormatType = first;
    return opt;
}

// True when nothing of `opt` after its first word was written.
bool TailUntouched(const ASIOIoFormat& opt) {
    // Plain char may be signed, and 0xA5 then reads as -91, which would not equal the pattern's
    // 165. The cast makes both sides unsigned.
    for (char c : opt.future)
        if (static_cast<unsigned char>(c) != kPattern) return false;
    return true;
}

// Puts a message into the driver that differs from `other`, so that a test can tell whether
// the next call wrote one.
std::string PrimeMessage(IASIO* driver, const char* other) {
    // Selector 0 is refused with kNotSupported, which serves unless that is the very text the
    // caller expects next. In that case a can-do question about format 2 leaves kCanDoUnsupported
    // instead.
    if (std::string(other) != kNotSupported) {
        driver->future(0, nullptr);
    } else {
        ASIOIoFormat opt = Opt(2);
        driver->future(kAsioCanDoIoFormat, &opt);
    }
    return ErrorMessage(driver);
}

// Asks the driver for the format in force. The record starts out as invalid, so a call that
// reported success without writing an answer would not pass for PCM or DSD.
long CurrentFormat(IASIO* driver) {
    ASIOIoFormat opt = Opt(kASIOFormatInvalid);
    EXPECT_EQ(driver->future(kAsioGetIoFormat, &opt), ASE_SUCCESS);
    return opt.FormatType;
}

// Sends one SetIoFormat and returns its result. The first word as the driver left it goes to
// `type_after` if the caller wants it, because a refusal may or may not overwrite it, depending on
// the reason.
ASIOError SetFormat(IASIO* driver, long type, long* type_after = nullptr) {
    ASIOIoFormat opt = Opt(type);
    const ASIOError result = driver->future(kAsioSetIoFormat, &opt);
    EXPECT_TRUE(TailUntouched(opt));
    if (type_after) *type_after = opt.FormatType;
    return result;
}

// SetIoFormat refuses `type` with kSetUnsupported, marks opt invalid and keeps `in_force`.
void ExpectFormatRefused(IASIO* driver, long type, long in_force) {
    long type_after = 0;
    EXPECT_EQ(SetFormat(driver, type, &type_after), ASE_NotPresent);
    EXPECT_EQ(type_after, kASIOFormatInvalid);
    EXPECT_EQ(ErrorMessage(driver), kSetUnsupported);
    EXPECT_EQ(CurrentFormat(driver), in_force);
}

// The CreateBuffers here hides the longer one of StreamTest, so tests give only the driver and a
// size. Its body has to name StreamTest:: to reach the hidden one.
class Selectors : public StreamTest<> {
protected:
    Selectors() : StreamTest(TWSIM_PACING_REALTIME, StreamHost::kPlain) {}

    // Buffers of `size` samples on input 0 and outputs 0 and 1.
    ASIOError CreateBuffers(IASIO* target, long size) { return StreamTest::CreateBuffers(target, {0}, {0, 1}, size); }
};

// One driver goes through the whole table, so a case must not disturb the next: the format is
// checked to be PCM after each, and the message is primed afresh before each.
TEST_F(Selectors, EverySelectorAnswersWithItsResultAndMessage) {
    struct Case {
        long selector;
        long first;          // first word of opt
        ASIOError result;
        const char* message;  // null: the message is left as it was
        // Equal to `first` where the driver must leave the word alone. Format 2 shows the
        // difference: can-do refuses it and leaves 2, while SetIoFormat refuses it and writes
        // kASIOFormatInvalid.
        long first_after;
    };
    std::vector<Case> cases = {
        {kAsioEnableTimeCodeRead, 7, ASE_SUCCESS, nullptr, 7},
        {kAsioDisableTimeCodeRead, 7, ASE_SUCCESS, nullptr, 7},
        {kAsioSetInputMonitor, 3, ASE_SUCCESS, nullptr, -1},
        {kAsioCanInputMonitor, 7, ASE_SUCCESS, nullptr, 7},
        {kAsioCanTimeInfo, 7, ASE_SUCCESS, nullptr, 7},
        {kAsioCanTimeCode, 7, ASE_SUCCESS, nullptr, 7},
        {kAsioGetIoFormat, 7, ASE_SUCCESS, nullptr, kASIOPCMFormat},
        {kAsioCanDoIoFormat, kASIOPCMFormat, ASE_SUCCESS, nullptr, kASIOPCMFormat},
        {kAsioCanDoIoFormat, kASIODSDFormat, ASE_SUCCESS, nullptr, kASIODSDFormat},
        {kAsioCanDoIoFormat, 2, ASE_NotPresent, kCanDoUnsupported, 2},
        {kAsioCanDoIoFormat, kASIOFormatInvalid, ASE_NotPresent, kCanDoUnsupported, kASIOFormatInvalid},
        {kAsioSetIoFormat, kASIOPCMFormat, ASE_SUCCESS, nullptr, kASIOPCMFormat},
        {kAsioSetIoFormat, 2, ASE_NotPresent, kSetUnsupported, kASIOFormatInvalid},
        {kAsioSetIoFormat, kASIOFormatInvalid, ASE_NotPresent, kSetUnsupported, kASIOFormatInvalid},
    };
    // The numbers skipped, 1 to 3 and 9 to 11, are selectors answered in the table above.
    // 0x23111960 is one below kAsioSetIoFormat and 0x23111984 one above kAsioGetIoFormat, so a
    // range check in place of exact matches would show.
    for (long refused : {0L, -1L, 4L, 5L, 6L, 7L, 8L, 12L, 13L, 14L, 15L, 16L, 17L, 18L, 0x23111960L, 0x23111984L,
                         0x7FFFFFFFL})
        cases.push_back({refused, 7, ASE_NotPresent, kNotSupported, 7});

    DriverPtr driver = CreateInitializedDriver();
    ASSERT_TRUE(driver);
    for (const Case& c : cases) {
        SCOPED_TRACE("selector " + std::to_string(c.selector) + ", opt " + std::to_string(c.first));
        const std::string before = PrimeMessage(driver.get(), c.message ? c.message : "");
        ASIOIoFormat opt = Opt(c.first);
        EXPECT_EQ(driver->future(c.selector, &opt), c.result);
        // Read before CurrentFormat below makes another call to future. Since the primed text
        // differs from the expected one, a match means this call wrote it; with no message
        // expected, the primed text must still be there.
        EXPECT_EQ(ErrorMessage(driver.get()), c.message ? c.message : before);
        EXPECT_EQ(opt.FormatType, c.first_after);
        EXPECT_TRUE(TailUntouched(opt));
        EXPECT_EQ(CurrentFormat(driver.get()), kASIOPCMFormat) << "no case here leaves PCM";
    }
}

TEST_F(Selectors, NullOptIsRefusedAndNothingIsWritten) {
    DriverPtr driver = CreateInitializedDriver();
    ASSERT_TRUE(driver);
    // DSD is not the format a driver starts with, so a null record that reset the format to PCM
    // would be caught at the end.
    ASSERT_EQ(SetFormat(driver.get(), kASIODSDFormat), ASE_SUCCESS);
    // These four read or write the record, so null is an invalid parameter for them. Selectors
    // that need no record, such as kAsioCanTimeInfo, accept null.
    for (long selector : {kAsioSetInputMonitor, kAsioSetIoFormat, kAsioGetIoFormat, kAsioCanDoIoFormat}) {
        SCOPED_TRACE(selector);
        const std::string before = PrimeMessage(driver.get(), "");
        EXPECT_EQ(driver->future(selector, nullptr), ASE_InvalidParameter);
        EXPECT_EQ(ErrorMessage(driver.get()), before);
    }
    EXPECT_EQ(CurrentFormat(driver.get()), kASIODSDFormat);
    TwSimMixerCounters mixer;
    TwSimGetMixerCounters(&mixer);
    EXPECT_EQ(mixer.opens, 0) << "monitoring without a record must not reach the mixer";
}

// The driver comes from CreateDriver and init is not called, so the answers cannot depend on an
// opened device.
TEST_F(Selectors, SelectorsOtherThanSetFormatWorkBeforeInit) {
    DriverPtr driver = CreateDriver();
    ASSERT_TRUE(driver);
    EXPECT_EQ(CurrentFormat(driver.get()), kASIOPCMFormat);
    ASIOIoFormat dsd = Opt(kASIODSDFormat);
    EXPECT_EQ(driver->future(kAsioCanDoIoFormat, &dsd), ASE_SUCCESS);
    EXPECT_EQ(driver->future(kAsioCanTimeInfo, nullptr), ASE_SUCCESS);
    EXPECT_EQ(driver->future(kAsioEnableTimeCodeRead, nullptr), ASE_SUCCESS);
}

// Walks one driver through Loaded, Prepared, Running and back, trying the same DSD switch in each
// state. Its success after disposeBuffers shows that the earlier refusals were due to the state
// and not to the format.
TEST_F(Selectors, FormatSwitchesOnlyInTheInitializedState) {
    DriverPtr driver = CreateDriver();
    ASSERT_TRUE(driver);
    auto expect_refused = [&](const char* state) {
        SCOPED_TRACE(state);
        long type_after = 0;
        EXPECT_EQ(SetFormat(driver.get(), kASIODSDFormat, &type_after), ASE_NotPresent);
        // A refusal for the state differs from one for the format: here the caller's record keeps
        // DSD, whereas an unsupported format is overwritten with kASIOFormatInvalid.
        EXPECT_EQ(type_after, kASIODSDFormat) << "opt is not written";
        EXPECT_EQ(ErrorMessage(driver.get()), kSetNotInitialized);
        EXPECT_EQ(CurrentFormat(driver.get()), kASIOPCMFormat);
    };
    expect_refused("Loaded");

    ASSERT_EQ(driver->init(nullptr), ASIOTrue);
    const long size = PreferredSize(driver.get());
    ASSERT_EQ(CreateBuffers(driver.get(), size), ASE_OK);
    expect_refused("Prepared");
    ASSERT_EQ(driver->start(), ASE_OK);
    expect_refused("Running");
    ASSERT_EQ(driver->stop(), ASE_OK);
    expect_refused("Prepared after stop");
    ASSERT_EQ(driver->disposeBuffers(), ASE_OK);

    EXPECT_EQ(SetFormat(driver.get(), kASIODSDFormat), ASE_SUCCESS);
    EXPECT_EQ(CurrentFormat(driver.get()), kASIODSDFormat);
    EXPECT_EQ(SetFormat(driver.get(), kASIODSDFormat), ASE_SUCCESS) << "the format in force, set again";
    EXPECT_EQ(CurrentFormat(driver.get()), kASIODSDFormat);
}

TEST_F(Selectors, RefusedFormatKeepsTheFormatInForce) {
    DriverPtr driver = CreateInitializedDriver();
    ASSERT_TRUE(driver);
    ASSERT_EQ(SetFormat(driver.get(), kASIODSDFormat), ASE_SUCCESS);
    // For -1 the invalid mark equals the value passed in, so 2 and 0x100 are the ones that prove
    // the write. The low byte of 0x100 is zero, like kASIOPCMFormat, so a comparison of that byte
    // alone would wrongly accept it.
    for (long type : {2L, -1L, 0x100L}) {
        SCOPED_TRACE(type);
        ExpectFormatRefused(driver.get(), type, kASIODSDFormat);
    }
}

TEST_F(Selectors, DsdRefusedWhenTheCodecCannotStreamIt) {
    // The codec is read, changed in one field and written back, which keeps its other properties.
    // This happens before the driver is created, so both init and the switch see a codec without
    // DSD.
    TwSimCodec codec;
    TwSimGetCodec(&codec);
    codec.dsd_capable = 0;
    TwSimSetCodec(&codec);
    DriverPtr driver = CreateInitializedDriver();
    ASSERT_TRUE(driver);

    ExpectFormatRefused(driver.get(), kASIODSDFormat, kASIOPCMFormat);
    ASIOIoFormat dsd = Opt(kASIODSDFormat);
    EXPECT_EQ(driver->future(kAsioCanDoIoFormat, &dsd), ASE_SUCCESS) << "can-do does not ask the codec";

    // The refused switch must not leave half of DSD behind: the next stream still goes out as PCM
    // in 32-bit containers.
    ASSERT_EQ(CreateBuffers(driver.get(), PreferredSize(driver.get())), ASE_OK);
    StreamRequest request;
    ASSERT_TRUE(LastCreateStream(&request));
    EXPECT_EQ(request.format, kStreamFormatPcm);
    EXPECT_EQ(request.container_bits, 32);
}

// What the driver reports and sends in one format at the current rate.
struct FormatView {
    uint32_t format;
    // The rate in the kernel request, which need not be the one getSampleRate gives: in DSD at a
    // stored 44100 it is 176400, that is 2822400 one-bit samples a second packed 16 to a
    // container.
    uint32_t rate;
    uint16_t container_bits;
    uint16_t valid_bits;
    ASIOSampleType type;
    // The two formats swap these: 44100 is accepted in PCM and refused in DSD, and 2822400 the
    // other way round.
    ASIOSampleRate accepted_rate;
    ASIOSampleRate refused_rate;
    // In samples. The value 16 also tells ExpectFormat to apply the DSD rules for sizes and buffer
    // length.
    long granularity;
};

// Needs an initialized driver without buffers and, when its checks hold, leaves it that way, so it
// can run again after a format switch. The preferred size the driver reports is the one the stream
// is created with.
void ExpectFormat(IASIO* driver, const FormatView& view, ASIOCallbacks* callbacks) {
    long minimum = 0, maximum = 0, preferred = 0, granularity = 0;
    ASSERT_EQ(driver->getBufferSize(&minimum, &maximum, &preferred, &granularity), ASE_OK);
    EXPECT_EQ(granularity, view.granularity);
    if (view.granularity == 16) {
        EXPECT_EQ(minimum % 16, 0);
        EXPECT_EQ(maximum % 16, 0);
        EXPECT_EQ(preferred % 16, 0);
    }
    for (ASIOBool input : {ASIOTrue, ASIOFalse}) {
        ASIOChannelInfo info = {};
        info.channel = 0;
        info.isInput = input;
        ASSERT_EQ(driver->getChannelInfo(&info), ASE_OK);
        EXPECT_EQ(info.type, view.type);
    }
    EXPECT_EQ(driver->canSampleRate(view.accepted_rate), ASE_OK);
    EXPECT_EQ(driver->canSampleRate(view.refused_rate), ASE_NoClock);

    std::vector<ASIOBufferInfo> requests = BufferRequests({0}, {0});
    ASSERT_EQ(driver->createBuffers(requests.data(), 2, preferred, callbacks), ASE_OK);
    StreamRequest request;
    ASSERT_TRUE(LastCreateStream(&request));
    EXPECT_EQ(request.format, view.format);
    EXPECT_EQ(request.rate, view.rate);
    EXPECT_EQ(request.container_bits, view.container_bits);
    EXPECT_EQ(request.valid_bits, view.valid_bits);
    // The request counts containers, for both halves of the double buffer. PCM has one sample in
    // each, so 512 samples give 1024; DSD has 16, so 141120 samples give 2 * 8820 = 17640.
    EXPECT_EQ(request.double_buffer_length, view.granularity == 16 ? 2 * (preferred / 16) : 2 * preferred);
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
}

// PCM is checked both before and after DSD against the same expected values, so a field the switch
// back forgot to restore fails in the last block.
TEST_F(Selectors, DsdThenPcmRestoresEveryField) {
    const FormatView pcm = {kStreamFormatPcm, 44100, 32, 24, ASIOSTInt32LSB, 44100.0, 2822400.0, 1};
    const FormatView dsd = {kStreamFormatDsd, 176400, 16, 16, ASIOSTDSDInt8LSB1, 2822400.0, 44100.0, 16};
    DriverPtr driver = CreateInitializedDriver();
    ASSERT_TRUE(driver);
    {
        SCOPED_TRACE("PCM from construction");
        ExpectFormat(driver.get(), pcm, &callbacks);
    }
    ASSERT_EQ(SetFormat(driver.get(), kASIODSDFormat), ASE_SUCCESS);
    {
        SCOPED_TRACE("DSD");
        ExpectFormat(driver.get(), dsd, &callbacks);
    }
    // The rate stays at 44100 even though canSampleRate has just refused that rate in DSD: the
    // switch changes which rates are accepted, not the one stored.
    ASIOSampleRate rate = 0;
    EXPECT_EQ(driver->getSampleRate(&rate), ASE_OK);
    EXPECT_EQ(rate, 44100.0) << "the switch leaves the sample rate alone";
    ASSERT_EQ(SetFormat(driver.get(), kASIOPCMFormat), ASE_SUCCESS);
    {
        SCOPED_TRACE("PCM again");
        ExpectFormat(driver.get(), pcm, &callbacks);
    }
}

TEST_F(Selectors, DsdAtItsOwnSampleRate) {
    DriverPtr driver = CreateInitializedDriver();
    ASSERT_TRUE(driver);
    ASSERT_EQ(SetFormat(driver.get(), kASIODSDFormat), ASE_SUCCESS);
    ASSERT_EQ(driver->setSampleRate(2822400.0), ASE_OK);
    ASIOSampleRate rate = 0;
    EXPECT_EQ(driver->getSampleRate(&rate), ASE_OK);
    EXPECT_EQ(rate, 2822400.0);

    long minimum = 0, maximum = 0, preferred = 0, granularity = 0;
    ASSERT_EQ(driver->getBufferSize(&minimum, &maximum, &preferred, &granularity), ASE_OK);
    // The sizes follow the rate just set and are whole containers of 16 samples: 353, 26459 and
    // 8820 of them. The preferred 141120 is 50 ms at 2822400 Hz.
    EXPECT_EQ(minimum, 5648);
    EXPECT_EQ(maximum, 423344);
    EXPECT_EQ(preferred, 141120);
    EXPECT_EQ(granularity, 16);

    ASSERT_EQ(CreateBuffers(driver.get(), preferred), ASE_OK);
    StreamRequest request;
    ASSERT_TRUE(LastCreateStream(&request));
    EXPECT_EQ(request.format, kStreamFormatDsd);
    // At the stored 44100 of DsdThenPcmRestoresEveryField a DSD request carries 176400; once a DSD
    // rate has been set, the request carries that rate itself.
    EXPECT_EQ(request.rate, 2822400u) << "the rate set replaces the container rate";
    EXPECT_EQ(request.double_buffer_length, 2 * (141120 / 16));
    ASSERT_EQ(driver->disposeBuffers(), ASE_OK);

    // Back in PCM the stored rate goes into the request, until a PCM rate is set.
    ASSERT_EQ(SetFormat(driver.get(), kASIOPCMFormat), ASE_SUCCESS);
    // Switching back does not convert the rate: PCM still reports 2822400 until the 48000 below
    // replaces it.
    EXPECT_EQ(driver->getSampleRate(&rate), ASE_OK);
    EXPECT_EQ(rate, 2822400.0);
    ASSERT_EQ(driver->setSampleRate(48000.0), ASE_OK);
    ASSERT_EQ(CreateBuffers(driver.get(), PreferredSize(driver.get())), ASE_OK);
    ASSERT_TRUE(LastCreateStream(&request));
    EXPECT_EQ(request.format, kStreamFormatPcm);
    EXPECT_EQ(request.rate, 48000u);
    EXPECT_EQ(request.container_bits, 32);
    EXPECT_EQ(request.valid_bits, 24);
}

// Time code as the host sees it: kTcValid in the switch after the one in progress.
class TimeCode : public Selectors {
protected:
    // The stream still runs: the driver goes before the codec is reset.
    void TearDown() override {
        // A fixture's members are destroyed only after TearDown has returned, so leaving the
        // driver to the destructor would be too late.
        driver.reset();
        Selectors::TearDown();
    }

    // Brings a driver to Running with time-code reading enabled. The host's answers are set before
    // the driver gets the callbacks, so they are in place whenever it asks. `host_time_code` is
    // the answer about time code, 1 for yes and 0 for no.
    void Stream(long host_time_code) {
        TheHost().Answer(kAsioSupportsTimeInfo, 1);
        TheHost().Answer(kAsioSupportsTimeCode, host_time_code);
        callbacks = TheHost().Callbacks(true);
        driver = CreateInitializedDriver();
        ASSERT_TRUE(driver);
        EXPECT_EQ(driver->future(kAsioEnableTimeCodeRead, nullptr), ASE_SUCCESS) << "before createBuffers";
        long minimum = 0;
        // The smallest buffers make the switches follow each other as quickly as the driver
        // allows, which keeps the waits in NextSwitchHasTimeCode short.
        ASSERT_EQ(driver->getBufferSize(&minimum, nullptr, nullptr, nullptr), ASE_OK);
        ASSERT_EQ(CreateBuffers(driver.get(), minimum), ASE_OK);
        ASSERT_EQ(driver->start(), ASE_OK);
    }

    // Whether a switch that began after now carries a valid time code.
    bool NextSwitchHasTimeCode() {
        // With 5 switches seen, number 5 may have been under way before the selector was called,
        // so the wait is for 7 in total and number 6 is the one examined.
        const size_t seen = TheHost().Switches().size();
        EXPECT_TRUE(TheHost().WaitForSwitches(seen + 2, 10000));
        const std::vector<SwitchRecord> switches = TheHost().Switches();
        // A failed EXPECT does not return, so this keeps the index below in range after a timeout.
        // The test has already failed by then, even where the caller expects false.
        if (switches.size() < seen + 2) return false;
        EXPECT_TRUE(switches[seen + 1].time_info);
        return (switches[seen + 1].time.timeCode.flags & kTcValid) != 0;
    }

    DriverPtr driver;
};

// No selector is called before the first check, so it proves that the enable made before
// createBuffers carried over to the stream. The other two show that the running stream follows
// each change without a restart.
TEST_F(TimeCode, FollowsTheSelectorsWhenTheHostSupportsIt) {
    Stream(1);
    EXPECT_TRUE(NextSwitchHasTimeCode()) << "on from createBuffers";
    EXPECT_EQ(driver->future(kAsioDisableTimeCodeRead, nullptr), ASE_SUCCESS);
    EXPECT_FALSE(NextSwitchHasTimeCode());
    EXPECT_EQ(driver->future(kAsioEnableTimeCodeRead, nullptr), ASE_SUCCESS);
    EXPECT_TRUE(NextSwitchHasTimeCode());
}

TEST_F(TimeCode, StaysOffWhenTheHostDoesNotSupportIt) {
    Stream(0);
    EXPECT_FALSE(NextSwitchHasTimeCode());
    // The selector still reports success when the host has declined time code, so its result says
    // nothing about whether the flag will appear; only the next switch does.
    EXPECT_EQ(driver->future(kAsioEnableTimeCodeRead, nullptr), ASE_SUCCESS);
    EXPECT_FALSE(NextSwitchHasTimeCode());
}

}  // namespace
