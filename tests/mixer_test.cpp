// Input monitoring through the codec's Windows mixer, as a host reaches it: future with
// kAsioCanInputMonitor and kAsioSetInputMonitor, against mixer topologies of the simulated codec.
#include <gtest/gtest.h>

#include <windows.h>
#include <mmsystem.h>
#include <mmreg.h>
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "common/kernel_protocol.h"
#include "sim/twhdsim.h"
#include "tests/support/driver_module.h"

namespace {

constexpr DWORD kSpeakers = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
constexpr DWORD kLineIn = MIXERLINE_COMPONENTTYPE_SRC_LINE;
constexpr DWORD kMicrophone = MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;

// One value a mute control of mixer 0 took: the line by destination and source, the channel, the value.
struct Write {
    // Destination and source are indices from 0 in the order of adding; sources are numbered
    // within their destination.
    DWORD destination;
    DWORD source;
    DWORD channel;
    DWORD value;
    bool operator==(const Write& other) const {
        return destination == other.destination && source == other.source && channel == other.channel &&
               value == other.value;
    }
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of Write; a
// failed comparison then names the fields instead of dumping bytes.
void PrintTo(const Write& write, std::ostream* out) {
    *out << "{destination " << write.destination << ", source " << write.source << ", channel " << write.channel
         << ", value " << write.value << "}";
}

// A codec mixer in place of the default one, with one speakers destination and no sources yet.
int CodecMixer(WORD mid = MM_MICROSOFT, WORD pid = MM_MSFT_WDMAUDIO_MIXER,
               const std::string& name = TwSimDefaultFilterPath()) {
    // The default mixer is cleared first so that the new one gets index 0, which AddSource and
    // Writes take for granted.
    TwSimClearMixers();
    const int mixer = TwSimAddMixer(mid, pid, name.c_str());
    TwSimAddMixerDestination(mixer, kSpeakers, 2);
    return mixer;
}

void AddSource(DWORD type, DWORD channels, int mute = TWSIM_MUTE_ACCEPTS) {
    // Adds to mixer 0, destination 0, so CodecMixer has to run before it. The order of the calls
    // sets the source index that the expected writes name.
    TwSimAddMixerSource(0, 0, type, channels, mute);
}

class Mixer : public ::testing::Test {
protected:
    void SetUp() override {
        TwSimReset();
        driver = CreateDriver();
        ASSERT_TRUE(driver);
    }

    // The driver is still alive here, as the fixture releases it later, so a handle held until its
    // destruction would be counted as open.
    void TearDown() override { ExpectAllClosed(); }

    // Closed after every public operation, whatever it found.
    static void ExpectAllClosed() {
        TwSimMixerCounters mixer;
        TwSimGetMixerCounters(&mixer);
        EXPECT_EQ(mixer.open_handles, 0);
        EXPECT_EQ(mixer.opens, mixer.closes);
        TwSimCounters counters;
        TwSimGetCounters(&counters);
        EXPECT_EQ(counters.open_filter_handles, 0);
        EXPECT_EQ(counters.open_device_sets, 0);
    }

    ASIOError CanMonitor() { return driver->future(kAsioCanInputMonitor, nullptr); }

    // Monitoring on or off for input 3; checks that the selector reports all inputs afterwards.
    ASIOError SetMonitor(bool on) {
        // Input starts as 3, so the -1 checked below must come from the driver. It is expected
        // whatever the result, also when no mixer is found.
        ASIOInputMonitor monitor = {3, 0, 0x7FFFFFFF, on ? ASIOTrue : ASIOFalse, 0};
        const ASIOError result = driver->future(kAsioSetInputMonitor, &monitor);
        EXPECT_EQ(monitor.input, -1);
        return result;
    }

    static std::vector<Write> Writes() {
        std::vector<Write> writes;
        for (int i = 0; i < TwSimMuteWriteCount(); ++i) {
            TwSimMuteWrite write;
            TwSimGetMuteWrite(i, &write);
            // Write has no field for the mixer, so the index is checked here. A test whose codec
            // mixer is not the first has to read the writes itself.
            EXPECT_EQ(write.mixer, 0);
            writes.push_back({write.destination, write.source, write.channel, write.value});
        }
        return writes;
    }

    static TwSimMixerCounters MixerCounters() {
        TwSimMixerCounters counters;
        TwSimGetMixerCounters(&counters);
        return counters;
    }

    // One driver serves all cases of a test: TwSimReset changes the simulated system beneath it,
    // and each call has to look the mixer up again.
    DriverPtr driver;
};

struct TopologyCase {
    const char* what;
    void (*configure)();
    // The two results differ where a line is found but no control takes the value: the query just
    // looks, while the switching must succeed on at least one line.
    ASIOError can_monitor;
    ASIOError mute;
    std::vector<Write> writes;  // what muting (monitoring off) writes
};

TEST_F(Mixer, TopologiesDecideWhatIsSwitched) {
    // A write reads as destination, source, channel, value. By default {0, 1, 0, 1} mutes channel
    // 0 of source 1, the line-in, which is written before the microphone although that is source
    // 0.
    const TopologyCase cases[] = {
        {"default: stereo line-in and microphone, microphone first", [] {}, ASE_SUCCESS, ASE_SUCCESS,
         {{0, 1, 0, 1}, {0, 1, 1, 1}, {0, 0, 0, 1}, {0, 0, 1, 1}}},
        {"microphone only",
         [] {
             CodecMixer();
             AddSource(kMicrophone, 2);
         },
         ASE_SUCCESS, ASE_SUCCESS, {{0, 0, 0, 1}, {0, 0, 1, 1}}},
        {"mono line-in gets the first value only",
         [] {
             CodecMixer();
             AddSource(kLineIn, 1);
         },
         ASE_SUCCESS, ASE_SUCCESS, {{0, 0, 0, 1}}},
        {"four-channel microphone alone is left alone",
         [] {
             CodecMixer();
             // The lookup accepts the line but the switching passes over it: lines of one or two
             // channels are written, those of four or none are not.
             AddSource(kMicrophone, 4);
         },
         ASE_SUCCESS, ASE_NotPresent, {}},
        {"four-channel microphone skipped, stereo line-in switched",
         [] {
             CodecMixer();
             AddSource(kMicrophone, 4);
             AddSource(kLineIn, 2);
         },
         ASE_SUCCESS, ASE_SUCCESS, {{0, 1, 0, 1}, {0, 1, 1, 1}}},
        {"two line-in sources: the later wins",
         [] {
             CodecMixer();
             AddSource(kLineIn, 2);
             AddSource(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, 2);
             // Being the later line-in, source 2 replaces source 0, and its single channel leaves
             // one write. The wave-out line between them still counts in the index.
             AddSource(kLineIn, 1);
         },
         ASE_SUCCESS, ASE_SUCCESS, {{0, 2, 0, 1}}},
        {"other sources are not monitoring lines",
         [] {
             CodecMixer();
             AddSource(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, 2);
             AddSource(MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC, 2);
         },
         ASE_NotPresent, ASE_NotPresent, {}},
        {"speakers found after another destination",
         [] {
             TwSimClearMixers();
             const int mixer = TwSimAddMixer(MM_MICROSOFT, MM_MSFT_WDMAUDIO_MIXER, TwSimDefaultFilterPath());
             TwSimAddMixerDestination(mixer, MIXERLINE_COMPONENTTYPE_DST_WAVEIN, 2);
             // Belongs to destination 0, which is not the speakers, so this microphone must stay
             // untouched although its type fits.
             TwSimAddMixerSource(mixer, 0, kMicrophone, 2, TWSIM_MUTE_ACCEPTS);
             TwSimAddMixerDestination(mixer, kSpeakers, 2);
             TwSimAddMixerSource(mixer, 1, kLineIn, 2, TWSIM_MUTE_ACCEPTS);
         },
         ASE_SUCCESS, ASE_SUCCESS, {{1, 0, 0, 1}, {1, 0, 1, 1}}},
        {"no speakers destination",
         [] {
             TwSimClearMixers();
             const int mixer = TwSimAddMixer(MM_MICROSOFT, MM_MSFT_WDMAUDIO_MIXER, TwSimDefaultFilterPath());
             TwSimAddMixerDestination(mixer, MIXERLINE_COMPONENTTYPE_DST_HEADPHONES, 2);
             TwSimAddMixerSource(mixer, 0, kLineIn, 2, TWSIM_MUTE_ACCEPTS);
         },
         ASE_NotPresent, ASE_NotPresent, {}},
        {"no destination at all",
         [] {
             TwSimClearMixers();
             TwSimAddMixer(MM_MICROSOFT, MM_MSFT_WDMAUDIO_MIXER, TwSimDefaultFilterPath());
         },
         ASE_NotPresent, ASE_NotPresent, {}},
        {"a line without a mute control fails the lookup",
         [] {
             CodecMixer();
             // A missing control ends the whole lookup, even with a usable microphone beside it; a
             // control that refuses the value, as in the next case, costs just its own line.
             AddSource(kLineIn, 2, TWSIM_MUTE_NONE);
             AddSource(kMicrophone, 2);
         },
         ASE_NotPresent, ASE_NotPresent, {}},
        {"a refused microphone control, the line-in still switched",
         [] {
             CodecMixer();
             AddSource(kLineIn, 2);
             AddSource(kMicrophone, 2, TWSIM_MUTE_REFUSES);
         },
         ASE_SUCCESS, ASE_SUCCESS, {{0, 0, 0, 1}, {0, 0, 1, 1}}},
        {"both controls refused",
         [] {
             CodecMixer();
             AddSource(kLineIn, 2, TWSIM_MUTE_REFUSES);
             AddSource(kMicrophone, 1, TWSIM_MUTE_REFUSES);
         },
         ASE_SUCCESS, ASE_NotPresent, {}},
        {"a zero-channel line is not switched",
         [] {
             CodecMixer();
             AddSource(kMicrophone, 0);
         },
         ASE_SUCCESS, ASE_NotPresent, {}},
        {"another manufacturer",
         [] {
             CodecMixer(2);
             AddSource(kLineIn, 2);
         },
         ASE_NotPresent, ASE_NotPresent, {}},
        {"another product",
         [] {
             CodecMixer(MM_MICROSOFT, MM_MSFT_WDMAUDIO_MIXER + 1);
             AddSource(kLineIn, 2);
         },
         ASE_NotPresent, ASE_NotPresent, {}},
        {"interface name in other letter case",
         [] {
             std::string name = TwSimDefaultFilterPath();
             std::transform(name.begin(), name.end(), name.begin(), [](char c) { return std::toupper(c); });
             CodecMixer(MM_MICROSOFT, MM_MSFT_WDMAUDIO_MIXER, name);
             AddSource(kMicrophone, 1);
         },
         ASE_SUCCESS, ASE_SUCCESS, {{0, 0, 0, 1}}},
        {"interface name of another filter",
         [] {
             // The codec's path with one more character: a match of the beginning alone would
             // wrongly take it.
             CodecMixer(MM_MICROSOFT, MM_MSFT_WDMAUDIO_MIXER, std::string(TwSimDefaultFilterPath()) + "2");
             AddSource(kMicrophone, 2);
         },
         ASE_NotPresent, ASE_NotPresent, {}},
        {"no codec device", [] { TwSimClearDevices(); }, ASE_NotPresent, ASE_NotPresent, {}},
        {"the filter without the codec's private class",
         [] {
             TwSimClearDevices();
             const int device = TwSimAddDevice();
             // Unlike the complete codec in the next test, this device gets no
             // kCodecDeviceInterfaceClass. The default mixers are not cleared, so it is the device
             // side that rules the codec out.
             TwSimAddInterface(device, &kKernelDriverInterfaceClass, "\\\\?\\other#kernel");
             TwSimAddInterface(device, &kKsCategoryAudio, TwSimDefaultFilterPath());
         },
         ASE_NotPresent, ASE_NotPresent, {}},
        {"the filter that cannot be opened", [] { TwSimInjectFailure("CreateFileW", 0, ERROR_ACCESS_DENIED); },
         ASE_NotPresent, ASE_NotPresent, {}},
    };
    for (const TopologyCase& c : cases) {
        SCOPED_TRACE(c.what);
        TwSimReset();
        c.configure();
        EXPECT_EQ(CanMonitor(), c.can_monitor);
        // Runs after the query, and the writes compared next are those of this call alone, so the
        // query must not write any.
        EXPECT_EQ(SetMonitor(false), c.mute);
        EXPECT_EQ(Writes(), c.writes);
        ExpectAllClosed();
    }
}

TEST_F(Mixer, CodecMixerFoundAmongOthersAndDevices) {
    // An unrelated device first, and the codec's mixer behind one of another filter.
    TwSimClearDevices();
    const int other = TwSimAddDevice();
    TwSimAddInterface(other, &kKsCategoryAudio, "\\\\?\\other#filter");
    const int codec = TwSimAddDevice();
    TwSimAddInterface(codec, &kKernelDriverInterfaceClass, TwSimDefaultKernelPath());
    TwSimAddInterface(codec, &kCodecDeviceInterfaceClass, "\\\\?\\codec#private");
    // Two audio interfaces on one device, the mixer's name being the second: the search must not
    // stop at the first.
    TwSimAddInterface(codec, &kKsCategoryAudio, "\\\\?\\codec#topology");
    TwSimAddInterface(codec, &kKsCategoryAudio, TwSimDefaultFilterPath());
    TwSimClearMixers();
    TwSimAddMixer(MM_MICROSOFT, MM_MSFT_WDMAUDIO_MIXER, "\\\\?\\other#filter");
    // Added second, behind the other filter's mixer. AddSource cannot be used here, as it adds to
    // mixer 0.
    const int mixer = TwSimAddMixer(MM_MICROSOFT, MM_MSFT_WDMAUDIO_MIXER, TwSimDefaultFilterPath());
    TwSimAddMixerDestination(mixer, kSpeakers, 2);
    TwSimAddMixerSource(mixer, 0, kMicrophone, 1, TWSIM_MUTE_ACCEPTS);

    EXPECT_EQ(SetMonitor(true), ASE_SUCCESS);
    ASSERT_EQ(TwSimMuteWriteCount(), 1);
    TwSimMuteWrite write;
    TwSimGetMuteWrite(0, &write);
    EXPECT_EQ(write.mixer, mixer);
    EXPECT_EQ(write.value, 0u);
}

TEST_F(Mixer, MonitoringOnUnmutesAndOffMutesEveryChannel) {
    EXPECT_EQ(SetMonitor(true), ASE_SUCCESS);
    // Value 0 unmutes. The list keeps the first call's writes, so the second comparison holds
    // these four and then the same channels with 1.
    EXPECT_EQ(Writes(), (std::vector<Write>{{0, 1, 0, 0}, {0, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 1, 0}}));
    EXPECT_EQ(SetMonitor(false), ASE_SUCCESS);
    EXPECT_EQ(Writes(), (std::vector<Write>{{0, 1, 0, 0}, {0, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 1, 0},
                                            {0, 1, 0, 1}, {0, 1, 1, 1}, {0, 0, 0, 1}, {0, 0, 1, 1}}));
}

TEST_F(Mixer, EachCallOpensAndClosesTheDeviceAnew) {
    EXPECT_EQ(SetMonitor(false), ASE_SUCCESS);
    TwSimMixerCounters counters = MixerCounters();
    EXPECT_EQ(counters.opens, 1);
    EXPECT_EQ(counters.closes, 1);
    EXPECT_EQ(SetMonitor(false), ASE_SUCCESS);
    EXPECT_EQ(CanMonitor(), ASE_SUCCESS);
    counters = MixerCounters();
    // One open for each of the three calls: neither the query nor a repeated switch reuses a
    // handle.
    EXPECT_EQ(counters.opens, 3);
    EXPECT_EQ(counters.closes, 3);
    EXPECT_EQ(counters.open_handles, 0);
}

TEST_F(Mixer, ClosedWhenTheLookupFailsAfterTheOpen) {
    CodecMixer();  // a speakers destination without sources
    EXPECT_EQ(CanMonitor(), ASE_NotPresent);
    const TwSimMixerCounters counters = MixerCounters();
    // The single open shows that the lookup failed after the mixer was opened, so the close
    // belongs to the failure path.
    EXPECT_EQ(counters.opens, 1);
    EXPECT_EQ(counters.closes, 1);
}

TEST_F(Mixer, AFailingStepFailsTheOperation) {
    const struct {
        const char* function;
        // Which call of the function fails, counted from 1; a 2 lets the first call succeed and so
        // reaches a later step.
        int nth;
        DWORD error;
    } cases[] = {
        {"SetupDiGetClassDevsA", 1, ERROR_NOT_ENOUGH_MEMORY},
        {"SetupDiEnumDeviceInfo", 1, ERROR_INVALID_DATA},
        {"SetupDiGetDeviceInterfaceDetailW", 1, ERROR_INVALID_USER_BUFFER},
        {"mixerMessage", 1, MMSYSERR_NOMEM},
        {"mixerMessage", 2, MMSYSERR_NOMEM},
        {"mixerGetDevCapsA", 1, MMSYSERR_NODRIVER},
        {"mixerOpen", 1, MMSYSERR_ALLOCATED},
        {"mixerGetLineInfoA", 1, MMSYSERR_ERROR},
        {"mixerGetLineInfoA", 2, MMSYSERR_ERROR},
        {"mixerGetLineControlsA", 2, MMSYSERR_ERROR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.function) + " call " + std::to_string(c.nth));
        TwSimReset();
        TwSimInjectFailure(c.function, c.nth, c.error);
        EXPECT_EQ(SetMonitor(false), ASE_NotPresent);
        // The lookup has to finish before any value is set. A failure as late as the second
        // mixerGetLineControlsA call must leave both lines as they were, not one muted and the
        // other not.
        EXPECT_EQ(TwSimMuteWriteCount(), 0);
        ExpectAllClosed();
    }
}

TEST_F(Mixer, NeitherSelectorWritesTheErrorMessage) {
    TwSimClearDevices();
    // Selector 0 goes first, and the message that stands after it is the baseline. With the
    // devices gone both calls below fail, which is when a new message would be most likely.
    driver->future(0, nullptr);
    const std::string before = ErrorMessage(driver.get());
    EXPECT_EQ(CanMonitor(), ASE_NotPresent);
    EXPECT_EQ(SetMonitor(true), ASE_NotPresent);
    EXPECT_EQ(ErrorMessage(driver.get()), before);
}

TEST_F(Mixer, WorksInEveryDriverState) {
    // A second driver that has passed init, beside the fixture's own; both must find the codec's
    // mixer.
    DriverPtr initialized = CreateInitializedDriver();
    ASSERT_TRUE(initialized);
    EXPECT_EQ(initialized->future(kAsioCanInputMonitor, nullptr), ASE_SUCCESS);
    EXPECT_EQ(CanMonitor(), ASE_SUCCESS);  // the fixture's driver never passed init
}

}  // namespace
