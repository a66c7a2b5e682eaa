// createBuffers and disposeBuffers against the simulated codec: every refusal and what it
// leaves behind, the host buffers and the stream buffer, the host's selectors and callback
// vector, and disposal from each state.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "common/kernel_protocol.h"
#include "sim/twhdsim.h"
#include "tests/support/driver_module.h"
#include "tests/support/host_recorder.h"
#include "tests/support/stream_setup.h"

namespace {

constexpr uint32_t kAllRates = 0xFFF;

// With manual pacing no switches arrive by themselves, so a test that starts the stream sees just
// those that start() makes. The one test that needs a running stream of switches sets another
// pacing.
class Buffers : public StreamTest<> {
protected:
    Buffers() : StreamTest(TWSIM_PACING_MANUAL, StreamHost::kTimeInfoVector) {}

    // The latest IOCTL_ASIO_CREATE_STREAM's stream description; zeros when there was none.
    static StreamRequest LastCreateRequest() {
        StreamRequest request = {};
        LastCreateStream(&request);
        return request;
    }

    // The driver is Initialized: ready, and without buffers.
    static void ExpectInitialized(IASIO* driver) {
        // Two probes pin the state down: getBufferSize succeeds only once init has passed, and
        // start() is refused as long as there are no buffers. The refused start() replaces the
        // driver's error message, so a caller must check the message of its own call before coming
        // here.
        long size = 0;
        EXPECT_EQ(driver->getBufferSize(nullptr, nullptr, &size, nullptr), ASE_OK) << "ready";
        EXPECT_EQ(driver->start(), ASE_NotPresent);
        EXPECT_EQ(ErrorMessage(driver), "ASIO start() failure: not in prepared state");
    }
};

// One refusal: how the host asks, and what it gets.
struct Refusal {
    // `ask` alters otherwise valid arguments in place. A null `ask` stands for a null callback
    // vector, which no change to the vector's contents could express.
    const char* message;
    ASIOError result;
    std::function<void(std::vector<ASIOBufferInfo>&, long& size, ASIOCallbacks&)> ask;
};

TEST_F(Buffers, EveryRefusalLeavesNothingBehind) {
    // Several rows break two rules to fix which is told first. Inputs {1, 0, 5} are three where
    // the codec has two, and that is reported, not channel 5. Nine outputs are too many before the
    // second 0 counts as a repeat. The total check comes earlier still: 3 + 8 = 11 requests exceed
    // the 2 + 8 = 10 channels, whereas nine outputs alone do not.
    const Refusal refusals[] = {
        {"ASIO createBuffers() failure: invalid parameter", ASE_InvalidParameter,
         [](auto&, long& size, auto&) { size = 88; }},
        {"ASIO createBuffers() failure: invalid parameter", ASE_InvalidParameter,
         [](auto&, long& size, auto&) { size = 6615; }},
        {"ASIO createBuffers() failure: application callback vector missing", ASE_NotPresent, nullptr},
        {"ASIO createBuffers() failure: asioMessage callback missing", ASE_NotPresent,
         [](auto&, long&, ASIOCallbacks& c) { c.asioMessage = nullptr; }},
        {"ASIO createBuffers() failure: bufferSwitchTimeInfo callback missing", ASE_NotPresent,
         [](auto&, long&, ASIOCallbacks& c) {
             // bufferSwitchTimeInfo is needed only by a host that says it supports time info.
             // Without this answer the null pointer would be no reason to refuse.
             TheHost().Answer(kAsioSupportsTimeInfo, 1);
             c.bufferSwitchTimeInfo = nullptr;
         }},
        {"ASIO createBuffers() failure: bufferSwitch callback missing", ASE_NotPresent,
         [](auto&, long&, ASIOCallbacks& c) { c.bufferSwitch = nullptr; }},
        {"ASIO createBuffers() failure: too many channels requested", ASE_InvalidParameter,
         [](auto& r, long&, auto&) { r = BufferRequests({0, 1, 0}, {0, 1, 2, 3, 4, 5, 6, 7}); }},
        {"ASIO createBuffers() failure: invalid channel number", ASE_InvalidParameter,
         [](auto& r, long&, auto&) { r = BufferRequests({0}, {0, -1}); }},
        {"ASIO createBuffers() failure: too many input channels requested", ASE_InvalidParameter,
         [](auto& r, long&, auto&) { r = BufferRequests({1, 0, 5}, {}); }},
        {"ASIO createBuffers() failure: invalid input channel number", ASE_InvalidParameter,
         [](auto& r, long&, auto&) { r = BufferRequests({0, 2}, {2}); }},
        {"ASIO createBuffers() failure: input channel requested twice", ASE_InvalidParameter,
         [](auto& r, long&, auto&) { r = BufferRequests({1, 1}, {0}); }},
        {"ASIO createBuffers() failure: too many output channels requested", ASE_InvalidParameter,
         [](auto& r, long&, auto&) { r = BufferRequests({}, {0, 1, 2, 3, 4, 5, 6, 7, 0}); }},
        {"ASIO createBuffers() failure: invalid output channel number", ASE_InvalidParameter,
         [](auto& r, long&, auto&) { r = BufferRequests({0, 1}, {3, 8}); }},
        {"ASIO createBuffers() failure: output channel requested twice", ASE_InvalidParameter,
         [](auto& r, long&, auto&) { r = BufferRequests({0}, {7, 3, 7}); }},
        {"ASIO createBuffers() failure: kernel driver failed to create stream", ASE_HWMalfunction,
         [](auto&, long&, auto&) { TwSimInjectFailure("IOCTL_ASIO_CREATE_STREAM", 1, ERROR_GEN_FAILURE); }},
    };
    // One driver takes all the rows, so anything a refusal left behind would also disturb the rows
    // after it.
    DriverPtr driver = CreateInitializedDriver();
    ASSERT_TRUE(driver);
    // A size the driver itself prefers, so that a refusal can only come from what the row changed.
    const long preferred = PreferredSize(driver.get());
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.message);
        // Forgets the answers of the row before. The row without bufferSwitch relies on it: with
        // time info still answered yes, that callback would not be needed.
        TheHost().Reset();
        std::vector<ASIOBufferInfo> requests = BufferRequests({0, 1}, {0, 1});
        long size = preferred;
        // A copy, so a callback cleared by one row is back for the next.
        ASIOCallbacks vector = callbacks;
        if (refusal.ask) refusal.ask(requests, size, vector);
        // Taken after `ask` has run, so that whatever the row itself allocated or injected is not
        // mistaken for something createBuffers left.
        const Leftovers before = Leftovers::Now();
        const int creates = TwSimCountRequests(IOCTL_ASIO_CREATE_STREAM);
        // The counts run on over all rows, so differences are compared. In the injected row the
        // create request is counted although no stream came of it, which gives 0 = 1 - 1; in the
        // others each create needs its own destroy.
        const int destroys = TwSimCountRequests(IOCTL_ASIO_DESTROY_STREAM);

        EXPECT_EQ(driver->createBuffers(requests.data(), static_cast<long>(requests.size()), size,
                                        refusal.ask ? &vector : nullptr),
                  refusal.result);
        // Read before ExpectInitialized, whose start() overwrites it.
        EXPECT_EQ(ErrorMessage(driver.get()), refusal.message);
        EXPECT_EQ(Leftovers::Now(), before);
        // A stream the kernel driver took is destroyed again.
        EXPECT_EQ(TwSimCountRequests(IOCTL_ASIO_DESTROY_STREAM) - destroys,
                  TwSimCountRequests(IOCTL_ASIO_CREATE_STREAM) - creates - (refusal.result == ASE_HWMalfunction));
        ExpectInitialized(driver.get());
    }
    // Nothing of the refusals stands in the way of a stream.
    TheHost().Reset();
    std::vector<ASIOBufferInfo> requests = BufferRequests({0, 1}, {0, 1});
    EXPECT_EQ(driver->createBuffers(requests.data(), 4, preferred, &callbacks), ASE_OK);
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
}

TEST_F(Buffers, NotInInitializedState) {
    // Two drivers for the two wrong states: `loaded` never had its init, and `driver` gets its
    // buffers further down and is then asked again.
    DriverPtr loaded = CreateDriver();
    DriverPtr driver = CreateInitializedDriver();
    ASSERT_TRUE(loaded && driver);
    std::vector<ASIOBufferInfo> requests = BufferRequests({0}, {0});
    EXPECT_EQ(loaded->createBuffers(requests.data(), 2, 2205, &callbacks), ASE_NotPresent);
    EXPECT_EQ(ErrorMessage(loaded.get()), "ASIO createBuffers() failure: not in initialized state");

    ASSERT_EQ(driver->createBuffers(requests.data(), 2, 2205, &callbacks), ASE_OK);
    EXPECT_EQ(driver->createBuffers(requests.data(), 2, 2205, &callbacks), ASE_NotPresent);
    EXPECT_EQ(ErrorMessage(driver.get()), "ASIO createBuffers() failure: not in initialized state");
    // Counted over both drivers: the one stream made properly. The refusals never reached the
    // kernel driver.
    EXPECT_EQ(TwSimCountRequests(IOCTL_ASIO_CREATE_STREAM), 1);
}

TEST_F(Buffers, NullInfoArrayWithEntriesIsRefusedUntouched) {
    DriverPtr driver = CreateInitializedDriver();
    ASSERT_TRUE(driver);
    // The count says there are three entries to read, so the null array must be noticed before the
    // first is touched.
    EXPECT_EQ(driver->createBuffers(nullptr, 3, 2205, &callbacks), ASE_InvalidParameter);
    EXPECT_EQ(ErrorMessage(driver.get()), "ASIO createBuffers() failure: invalid parameter");
    EXPECT_EQ(TwSimCountRequests(IOCTL_ASIO_CREATE_STREAM), 0);
    ExpectInitialized(driver.get());
}

TEST_F(Buffers, NoChannelsStillMakesTheWholeStream) {
    DriverPtr driver = CreateInitializedDriver();
    ASSERT_TRUE(driver);
    // A negative count is taken like 0. With no entries to read, the null array is allowed here.
    for (long count : {0L, -1L}) {
        SCOPED_TRACE(count);
        ASSERT_EQ(driver->createBuffers(nullptr, count, 2205, &callbacks), ASE_OK);
        const StreamRequest request = LastCreateRequest();
        EXPECT_EQ(request.input_mask, 0u);
        EXPECT_EQ(request.output_mask, 0u);
        EXPECT_EQ(request.double_buffer_length, 4410);
        // The masks expected above are 0, and so are those of the zeros returned when no request
        // was made. This pointer tells the two apart.
        ASSERT_NE(request.input_section, nullptr);
        // Two inputs of 2205 samples in two halves of 4 bytes each are 35280 bytes. The input
        // section has room for all the hardware's inputs though the host asked for none.
        EXPECT_EQ(static_cast<uint8_t*>(request.output_section) - static_cast<uint8_t*>(request.input_section),
                  2 * 2205 * 2 * 4);
        EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
    }
}

TEST_F(Buffers, HostBuffersAndStreamDescription) {
    DriverPtr driver = InitializedDriverFor({4, 6, kAllRates, 1});
    ASSERT_TRUE(driver);
    // Neither list is in ascending order, so the masks below must come from the channel numbers
    // and not from the positions in the array.
    std::vector<ASIOBufferInfo> requests = BufferRequests({3, 0}, {5, 1, 2});
    const long size = 1000;
    ASSERT_EQ(driver->createBuffers(requests.data(), 5, size, &callbacks), ASE_OK);
    for (ASIOBufferInfo& info : requests) {
        ASSERT_NE(info.buffers[0], nullptr);
        // The halves lie back to back: the second starts 1000 * 4 = 4000 bytes after the first,
        // which makes a block of 8000 bytes for each channel.
        EXPECT_EQ(static_cast<uint8_t*>(info.buffers[1]) - static_cast<uint8_t*>(info.buffers[0]), size * 4);
        memset(info.buffers[0], 0xAB, size * 8);  // the whole block is the host's to write
    }
    const StreamRequest request = LastCreateRequest();
    EXPECT_EQ(request.format, kStreamFormatPcm);
    EXPECT_EQ(request.rate, 44100u);
    // Inputs 3 and 0 give 8 + 1 = 0x9; outputs 5, 1 and 2 give 32 + 2 + 4 = 0x26.
    EXPECT_EQ(request.input_mask, 0x9u);
    EXPECT_EQ(request.output_mask, 0x26u);
    EXPECT_EQ(request.double_buffer_length, 2 * size);
    EXPECT_EQ(static_cast<uint8_t*>(request.output_section) - static_cast<uint8_t*>(request.input_section),
              4 * size * 2 * 4);
    // The stream buffer spans every hardware channel and starts silent.
    const uint8_t* stream = static_cast<const uint8_t*>(request.input_section);
    // All (4 + 6) * 1000 * 2 * 4 = 80000 bytes are read. The host's blocks were filled with 0xAB
    // before this, so the zeros also show that those blocks are no part of the stream buffer.
    // ASSERT_ stops at the first wrong byte instead of reporting thousands.
    for (long i = 0; i < (4 + 6) * size * 2 * 4; ++i) ASSERT_EQ(stream[i], 0) << "byte " << i;

    ASSERT_EQ(driver->disposeBuffers(), ASE_OK);
    // New blocks, likely the same memory again, start silent whatever the host wrote before.
    ASSERT_EQ(driver->createBuffers(requests.data(), 5, size, &callbacks), ASE_OK);
    // The second createBuffers has replaced the pointers in the same array, so these are the new
    // blocks.
    for (const ASIOBufferInfo& host : requests) {
        const uint8_t* bytes = static_cast<const uint8_t*>(host.buffers[0]);
        for (long i = 0; i < size * 8; ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
    }
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
}

TEST_F(Buffers, SameNumberOnceAsInputAndOnceAsOutput) {
    DriverPtr driver = CreateInitializedDriver();
    ASSERT_TRUE(driver);
    // Repeats are looked for within a direction only. Input 1 and output 1 are different channels,
    // each with its own block and with bit 1, value 2, in its own mask.
    std::vector<ASIOBufferInfo> requests = BufferRequests({1}, {1});
    ASSERT_EQ(driver->createBuffers(requests.data(), 2, 2205, &callbacks), ASE_OK);
    EXPECT_NE(requests[0].buffers[0], requests[1].buffers[0]);
    EXPECT_EQ(LastCreateRequest().input_mask, 0x2u);
    EXPECT_EQ(LastCreateRequest().output_mask, 0x2u);
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
}

// The kernel driver's double-buffer length is 16 bits wide: getBufferSize offers no size whose
// double buffer would not fit it, so every size it offers is one createBuffers takes.
TEST_F(Buffers, OfferedSizesFitTheKernelDriversLength) {
    const struct {
        const char* what;
        std::function<void(IASIO*)> setup;
    } cases[] = {
        {"PCM at 384000 Hz", [](IASIO* driver) { ASSERT_EQ(driver->setSampleRate(384000.0), ASE_OK); }},
        {"PCM with the DSD rate still stored",
         [](IASIO* driver) {
             // The order matters: the rate is set while the driver is in DSD, and the switch back
             // to PCM leaves it stored. Sizes reckoned from 2822400 Hz would be far longer than
             // the 16-bit length can hold.
             ASSERT_EQ(SetIoFormat(driver, kASIODSDFormat), ASE_SUCCESS);
             ASSERT_EQ(driver->setSampleRate(2822400.0), ASE_OK);
             ASSERT_EQ(SetIoFormat(driver, kASIOPCMFormat), ASE_SUCCESS);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DriverPtr driver = InitializedDriverFor({2, 2, kAllRates, 1});
        ASSERT_TRUE(driver);
        c.setup(driver.get());
        long minimum = 0, maximum = 0, preferred = 0, granularity = 0;
        ASSERT_EQ(driver->getBufferSize(&minimum, &maximum, &preferred, &granularity), ASE_OK);
        // Twice 32767 is 65534, which fits 16 bits; twice 32768 is 65536, one more than the
        // largest value.
        EXPECT_EQ(maximum, 32767);
        EXPECT_LE(preferred, maximum);
        std::vector<ASIOBufferInfo> requests = BufferRequests({0}, {0});
        for (long size : {maximum, preferred}) {
            SCOPED_TRACE(size);
            const ASIOError result = driver->createBuffers(requests.data(), 2, size, &callbacks);
            // Checked whatever the result: an offered size may fail for another reason, but never
            // as an invalid parameter.
            EXPECT_NE(ErrorMessage(driver.get()), "ASIO createBuffers() failure: invalid parameter");
            // A refused stream leaves no buffers, so there is nothing to dispose of before the
            // next size.
            if (result != ASE_OK) continue;  // a PCM stream at the DSD rate is the kernel driver's to refuse
            EXPECT_EQ(LastCreateRequest().double_buffer_length, 2 * size);
            EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
        }
        // One sample beyond the offer is refused by the driver itself, so the limit it reports is
        // also the one it enforces.
        EXPECT_EQ(driver->createBuffers(requests.data(), 2, maximum + 1, &callbacks), ASE_InvalidParameter);
    }
}

TEST_F(Buffers, SelectorsAskedInOrder) {
    // A selector given an answer here counts as supported, even with the answer 0.
    TheHost().Answer(kAsioSupportsTimeInfo, 1);
    TheHost().Answer(kAsioSupportsTimeCode, 1);
    TheHost().Answer(kAsioSupportsInputMeter, 1);
    TheHost().Answer(kAsioOverload, 0);
    DriverPtr driver = CreateInitializedDriver();
    ASSERT_TRUE(driver);
    ASSERT_EQ(driver->createBuffers(nullptr, 0, 2205, &callbacks), ASE_OK);
    // Pairs of selector and value. Each feature is first asked about through
    // kAsioSelectorSupported, and its own message follows only if the host knows it. Input
    // monitor, input gain and the output selectors have no answer here, so they appear once.
    const std::vector<std::pair<long, long>> expected = {
        {kAsioSelectorSupported, kAsioSupportsTimeInfo}, {kAsioSupportsTimeInfo, 0},
        {kAsioSelectorSupported, kAsioSupportsTimeCode}, {kAsioSupportsTimeCode, 0},
        {kAsioSelectorSupported, kAsioSupportsInputMonitor}, {kAsioSelectorSupported, kAsioSupportsInputGain},
        {kAsioSelectorSupported, kAsioSupportsInputMeter}, {kAsioSupportsInputMeter, 0},
        {kAsioSelectorSupported, kAsioSupportsOutputGain}, {kAsioSelectorSupported, kAsioSupportsOutputMeter},
        // Only asked: the message itself would report a late buffer.
        {kAsioSelectorSupported, kAsioOverload},
    };
    std::vector<std::pair<long, long>> asked;
    for (const MessageRecord& message : TheHost().Messages()) asked.push_back({message.selector, message.value});
    EXPECT_EQ(asked, expected);
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
}

TEST_F(Buffers, HostThatSupportsTimeInfoSelectorButAnswersNo) {
    // Supported as a selector, answered 0: the host gets bufferSwitch.
    TheHost().Answer(kAsioSupportsTimeInfo, 0);
    ASIOCallbacks plain = TheHost().Callbacks(false);
    DriverPtr driver = CreateInitializedDriver();
    ASSERT_TRUE(driver);
    ASSERT_EQ(driver->createBuffers(nullptr, 0, 2205, &plain), ASE_OK);
    ASSERT_EQ(driver->start(), ASE_OK);
    for (const SwitchRecord& record : TheHost().Switches()) EXPECT_FALSE(record.time_info);
    // Without the count, the loop above would also pass on an empty list. Under manual pacing
    // start() makes these two switches before it returns.
    EXPECT_EQ(TheHost().Switches().size(), 2u);
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
}

TEST_F(Buffers, TimeInfoHostMayLackBufferSwitch) {
    TheHost().Answer(kAsioSupportsTimeInfo, 1);
    // The counterpart of the refusal for a null bufferSwitch: a host that takes time info is
    // called through bufferSwitchTimeInfo alone, so the other pointer may be null.
    callbacks.bufferSwitch = nullptr;
    DriverPtr driver = CreateInitializedDriver();
    ASSERT_TRUE(driver);
    ASSERT_EQ(driver->createBuffers(nullptr, 0, 2205, &callbacks), ASE_OK);
    ASSERT_EQ(driver->start(), ASE_OK);
    const std::vector<SwitchRecord> switches = TheHost().Switches();
    ASSERT_EQ(switches.size(), 2u);
    EXPECT_TRUE(switches[0].time_info && switches[1].time_info);
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
}

TEST_F(Buffers, CallbackVectorThatDiesAfterCreateBuffers) {
    // Manual pacing would give only the switches of start(). Here many must follow, made long
    // after the vector is gone.
    TwSimSetPacing(TWSIM_PACING_FAST);
    DriverPtr driver = CreateInitializedDriver();
    ASSERT_TRUE(driver);
    {
        // On the heap, so that the end of the block frees it before start() is called.
        auto vector = std::make_unique<ASIOCallbacks>(TheHost().Callbacks(false));
        std::vector<ASIOBufferInfo> requests = BufferRequests({0}, {0});
        ASSERT_EQ(driver->createBuffers(requests.data(), 2, 2205, vector.get()), ASE_OK);
        // Freed memory often keeps its old contents, and a driver that held on to the pointer
        // might still find working callbacks there. Overwriting it first makes such a use fail.
        memset(vector.get(), 0xCC, sizeof *vector);  // what a host's dead stack frame holds
    }
    ASSERT_EQ(driver->start(), ASE_OK);
    EXPECT_TRUE(TheHost().WaitForSwitches(20, 5000));
    EXPECT_EQ(driver->stop(), ASE_OK);
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
}

TEST_F(Buffers, DisposeFromEachState) {
    DriverPtr driver = CreateInitializedDriver();
    ASSERT_TRUE(driver);
    // Taken with the driver initialized and without buffers, the state that each disposal below
    // must return to.
    const Leftovers before = Leftovers::Now();
    // The code differs from that of the other calls made in the wrong state: createBuffers and
    // start() answer ASE_NotPresent.
    EXPECT_EQ(driver->disposeBuffers(), ASE_InvalidMode);
    EXPECT_EQ(ErrorMessage(driver.get()), "ASIO disposeBuffers() failure: not prepared");

    std::vector<ASIOBufferInfo> requests = BufferRequests({0, 1}, {0, 1, 7});
    for (bool running : {false, true}) {
        SCOPED_TRACE(running ? "Running" : "Prepared");
        const int stops = TwSimCountRequests(IOCTL_ASIO_STOP);
        ASSERT_EQ(driver->createBuffers(requests.data(), 5, 512, &callbacks), ASE_OK);
        if (running) {
            ASSERT_EQ(driver->start(), ASE_OK);
        }
        EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
        // Disposing of a running stream stops it first, with a single request. A stream that was
        // never started gets none.
        EXPECT_EQ(TwSimCountRequests(IOCTL_ASIO_STOP) - stops, running ? 1 : 0);
        // The threads of the stream may take a moment to vanish from the system's count. Comparing
        // all leftovers at once could catch one on its way out, so this wait comes first.
        EXPECT_TRUE(WaitForThreadCount(before.threads, 5000));
        EXPECT_EQ(Leftovers::Now(), before);
        ExpectInitialized(driver.get());
        // After disposal the latencies still report the buffer size.
        long input = 0, output = 0;
        EXPECT_EQ(driver->getLatencies(&input, &output), ASE_OK);
        EXPECT_EQ(input, 512);
        EXPECT_EQ(output, 512);
    }
    // Looks through all requests of the test. A stop for a stream that was not running, or a
    // second destroy, would show up here as failed even if the driver had hidden the error from
    // the host.
    for (int i = 0; i < TwSimRequestCount(); ++i) {
        TwSimRequest request;
        TwSimGetRequest(i, &request);
        EXPECT_TRUE(request.succeeded) << "request " << i << " code 0x" << std::hex << request.code;
    }
}

TEST_F(Buffers, DsdBuffersStartWithDsdSilence) {
    DriverPtr driver = CreateInitializedDriver();
    ASSERT_TRUE(driver);
    // Set before the sizes are asked for, because they depend on the format.
    ASSERT_EQ(SetIoFormat(driver.get(), kASIODSDFormat), ASE_SUCCESS);
    long minimum = 0, maximum = 0, preferred = 0, granularity = 0;
    ASSERT_EQ(driver->getBufferSize(&minimum, &maximum, &preferred, &granularity), ASE_OK);
    ASSERT_EQ(granularity, 16);
    std::vector<ASIOBufferInfo> requests = BufferRequests({0}, {1});
    // Half a step of 16 above the minimum: within the range but off the grid, so it is refused.
    EXPECT_EQ(driver->createBuffers(requests.data(), 2, minimum + 8, &callbacks), ASE_InvalidParameter);
    ASSERT_EQ(driver->createBuffers(requests.data(), 2, 2048, &callbacks), ASE_OK);
    const StreamRequest request = LastCreateRequest();
    EXPECT_EQ(request.format, kStreamFormatDsd);
    // In DSD a sample is one bit, and the kernel driver counts in units of 16 bits: 2 * 2048 / 16
    // = 256. The two input channels then take 2 * 256 * 2 = 1024 bytes.
    EXPECT_EQ(request.double_buffer_length, 256);
    EXPECT_EQ(static_cast<uint8_t*>(request.output_section) - static_cast<uint8_t*>(request.input_section),
              2 * 256 * 2);
    for (const ASIOBufferInfo& host : requests) {
        // 2048 samples of one bit are 256 bytes, so the loop below covers both halves with 2048 /
        // 4 = 512 bytes.
        EXPECT_EQ(static_cast<uint8_t*>(host.buffers[1]) - static_cast<uint8_t*>(host.buffers[0]), 2048 / 8);
        const uint8_t* bytes = static_cast<const uint8_t*>(host.buffers[0]);
        for (int i = 0; i < 2048 / 4; ++i) ASSERT_EQ(bytes[i], 0x96) << "byte " << i;
    }
    const uint8_t* stream = static_cast<const uint8_t*>(request.input_section);
    // The ten hardware channels take 10 * 256 * 2 = 5120 bytes. The byte 0x96 is 10010110, as many
    // ones as zeros, which averages to silence; zero bytes would be a full negative level in DSD.
    for (int i = 0; i < (2 + 8) * 256 * 2; ++i) ASSERT_EQ(stream[i], 0x96) << "byte " << i;
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
}

}  // namespace
