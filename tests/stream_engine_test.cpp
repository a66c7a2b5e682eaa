// The simulated codec's own strictness: the stream requests a real kernel driver refuses are
// refused, so that a driver fault shows as a failing test. Requests go straight to the
// simulated kernel device, as the driver's test build sends them.
#include <gtest/gtest.h>
#include <windows.h>
#include <psapi.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "common/kernel_protocol.h"
#include "sim/twhdsim.h"
#include "tests/support/wait_until.h"

namespace {

// The simulated device's entry points, as the driver's test build imports them.
struct Device {
    // Looks the functions up by name in the simulator module, which must already be loaded:
    // GetModuleHandleA neither loads it nor adds a reference. A name that is not exported leaves a
    // null pointer here, which SetUp turns into a failed assertion before the first call.
    Device() {
        HMODULE sim = GetModuleHandleA("twhdsim.dll");
        // The result passes through a plain function pointer type first, and each member's own
        // type then restores the real signature and calling convention.
        auto find = [&](const char* name) { return reinterpret_cast<void (*)()>(GetProcAddress(sim, name)); };
        open = reinterpret_cast<decltype(open)>(find("CreateFileA"));
        control = reinterpret_cast<decltype(control)>(find("DeviceIoControl"));
        close = reinterpret_cast<decltype(close)>(find("CloseHandle"));
        allocate = reinterpret_cast<decltype(allocate)>(find("malloc"));
        release = reinterpret_cast<decltype(release)>(find("free"));
    }
    // Taking the types from the Win32 declarations keeps these pointers callable exactly like the
    // functions they stand in for.
    decltype(&CreateFileA) open;
    decltype(&DeviceIoControl) control;
    decltype(&CloseHandle) close;
    // The driver's heap, whose live blocks alone the kernel driver accepts as stream buffers.
    void* (*allocate)(size_t);
    // Blocks from allocate must come back through this function and not the test's own free,
    // because the simulator tracks which blocks are live.
    void (*release)(void*);
};

// Two input and four output channels, two halves of 64 frames, 4 bytes a sample: 3072 bytes, of
// which the inputs take the first 1024 and the outputs the other 2048. It is exactly what
// Description() needs, with nothing to spare.
constexpr size_t kMemoryBytes = (2 + 4) * 2 * 64 * 4;

// Gives each test a reset simulator, one open handle and one zeroed heap block big enough for the
// stream of Description(). Tests start from that valid request and alter a field or the order of
// calls, so that a refusal can be put down to the one thing changed.
class StreamEngine : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running, so the tests can use the handle
    // and the memory without checking them again.
    void SetUp() override {
        TwSimReset();
        TwSimSetPacing(TWSIM_PACING_FAST);
        // Two inputs and four outputs, which is why the full masks are 0x3 and 0xF. The last field
        // switches DSD support on; the DSD test clears it to see DSD refused.
        TwSimCodec codec = {2, 4, 0x7E0, 1};
        TwSimSetCodec(&codec);
        ASSERT_TRUE(device.open && device.control && device.close && device.allocate && device.release);
        handle = Open();
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        memory = static_cast<uint8_t*>(device.allocate(kMemoryBytes));
        ASSERT_TRUE(memory);
        memset(memory, 0, kMemoryBytes);
    }
    // The handle is closed first because that ends a stream the test left behind. Releasing the
    // memory under a live stream would instead count as a bad buffer.
    void TearDown() override {
        device.close(handle);
        device.release(memory);
        TwSimReset();
    }

    // Each call gives a separate handle that its caller must close. The sharing flags let a test
    // open a second one while the fixture's is still open.
    HANDLE Open() {
        return device.open(TwSimDefaultKernelPath(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }

    // A PCM description at 44100 Hz of 64 frames per half over `memory`.
    StreamRequest Description() {
        StreamRequest request = {};
        request.format = kStreamFormatPcm;
        request.rate = 44100;
        request.container_bits = 32;
        request.valid_bits = 24;
        request.input_mask = 0x3;
        request.output_mask = 0xF;
        // Counts the frames of both halves together, so 128 means 64 per half. An odd or zero
        // length is refused.
        request.double_buffer_length = 128;
        request.input_section = memory;
        // The outputs must begin right where the inputs end: 2 channels * 128 frames * 4 bytes =
        // 1024 bytes on. Whoever changes the length or the sample size of this request has to move
        // this pointer as well.
        request.output_section = memory + 2 * 128 * 4;
        return request;
    }

    // The request's Win32 error, ERROR_SUCCESS when it succeeded.
    DWORD Send(HANDLE on, DWORD code, void* input = nullptr, DWORD input_size = 0, void* output = nullptr,
               DWORD output_size = 0) {
        // DeviceIoControl needs somewhere to put the byte count when it is called without an
        // OVERLAPPED, even if nobody reads it.
        DWORD returned = 0;
        // The error is fetched straight after the failed call, before another call can replace it.
        return device.control(on, code, input, input_size, output, output_size, &returned, nullptr) ? ERROR_SUCCESS
                                                                                                    : GetLastError();
    }
    // The request is a copy, so the caller's stays as it was, and the size can be given smaller
    // than the structure to send a truncated request.
    DWORD Create(StreamRequest request, DWORD size = sizeof(StreamRequest)) {
        return Send(handle, IOCTL_ASIO_CREATE_STREAM, &request, size);
    }
    // Serves both start and wait, which take no input and answer with a position record.
    DWORD Position(DWORD code, PositionRecord* record) {
        return Send(handle, code, nullptr, 0, record, sizeof *record);
    }

    Device device;
    HANDLE handle = INVALID_HANDLE_VALUE;
    // Released by TearDown; a test that frees it early must set it to null.
    uint8_t* memory = nullptr;
};

// The process's working set in bytes, or 0.
size_t WorkingSet() {
    // The structure's size has to be filled in before the call. A failure gives 0, which the
    // caller asserts against so that it cannot pass for a measurement.
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    return K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) ? counters.WorkingSetSize : 0;
}

// First in the suite, so that its waits are the process's first: what the codec keeps of the
// waits is made before any of them (the turnaround ring with the codec's state, the captured
// output with the stream), so that a wait on the driver's callback thread meets no fresh page.
TEST_F(StreamEngine, TheFirstWaitsTouchNoFreshMemory) {
    ASSERT_EQ(Create(Description()), DWORD(ERROR_SUCCESS));
    PositionRecord record;
    ASSERT_EQ(Position(IOCTL_ASIO_START, &record), DWORD(ERROR_SUCCESS));
    // Measured after the start, so that pages touched by creating and starting the stream are not
    // charged to the waits.
    const size_t before = WorkingSet();
    ASSERT_GT(before, 0u);
    for (int wait = 0; wait < 8; ++wait) ASSERT_EQ(Position(IOCTL_ASIO_WAIT_BUFFER, &record), DWORD(ERROR_SUCCESS));
    const size_t after = WorkingSet();
    uint64_t turnarounds[8];
    // A turnaround runs from the end of one wait to the request after it, so eight waits give
    // seven. Reading them before the stop keeps the eighth without a successor.
    EXPECT_EQ(TwSimReadTurnarounds(turnarounds, 8), 7) << "every wait but the last followed by another";
    EXPECT_LT(after - before, size_t{1} << 20) << "bytes newly touched by the waits";
    EXPECT_EQ(Send(handle, IOCTL_ASIO_STOP), DWORD(ERROR_SUCCESS));
}

// Each case spoils one aspect of a valid request and expects a specific error: a bad description,
// memory that cannot be written, and writable memory that is not a suitable heap block each have
// their own.
TEST_F(StreamEngine, BadDescriptionsAreRefused) {
    void* read_only = VirtualAlloc(nullptr, 4096, MEM_COMMIT, PAGE_READONLY);
    // One writable page followed by a reserved one.
    uint8_t* edge = static_cast<uint8_t*>(VirtualAlloc(nullptr, 8192, MEM_RESERVE, PAGE_NOACCESS));
    // Only the first of the two reserved pages is committed, so an access at edge + 4096 or beyond
    // faults.
    VirtualAlloc(edge, 4096, MEM_COMMIT, PAGE_READWRITE);
    // Writable memory that is not the driver's heap, a freed block and one too short.
    std::vector<uint8_t> foreign(kMemoryBytes);
    // Only the address of this block is used after the release; the test never reads or writes
    // through it.
    void* freed = device.allocate(kMemoryBytes);
    device.release(freed);
    // One 4-byte sample less than the 3072 bytes the request describes, so the last output sample
    // would fall outside.
    void* short_block = device.allocate(kMemoryBytes - 4);
    const struct {
        const char* what;
        std::function<void(StreamRequest&)> change;
        DWORD error;
    } cases[] = {
        {"unknown format", [](StreamRequest& r) { r.format = 1; }, ERROR_INVALID_PARAMETER},
        {"PCM with 24-bit containers", [](StreamRequest& r) { r.container_bits = 24; }, ERROR_INVALID_PARAMETER},
        {"PCM with 32 valid bits", [](StreamRequest& r) { r.valid_bits = 32; }, ERROR_INVALID_PARAMETER},
        {"rate outside the table", [](StreamRequest& r) { r.rate = 12000; }, ERROR_INVALID_PARAMETER},
        {"rate the codec lacks", [](StreamRequest& r) { r.rate = 8000; }, ERROR_INVALID_PARAMETER},
        {"PCM at the DSD rate", [](StreamRequest& r) { r.rate = kDsdRate; }, ERROR_INVALID_PARAMETER},
        {"DSD at a PCM rate",
         [](StreamRequest& r) {
             r.format = kStreamFormatDsd;
             r.container_bits = r.valid_bits = 16;
             // DSD units take 2 bytes, so the inputs end after 512 bytes instead of 1024. Without
             // this move the request would also be wrong in its layout, and the refusal would not
             // prove anything about the rate.
             r.output_section = static_cast<uint8_t*>(r.input_section) + 2 * 128 * 2;
         },
         ERROR_INVALID_PARAMETER},
        {"input mask beyond the inputs", [](StreamRequest& r) { r.input_mask = 0x4; }, ERROR_INVALID_PARAMETER},
        {"output mask beyond the outputs", [](StreamRequest& r) { r.output_mask = 0x1F; }, ERROR_INVALID_PARAMETER},
        {"empty double buffer", [](StreamRequest& r) { r.double_buffer_length = 0; }, ERROR_INVALID_PARAMETER},
        {"odd double buffer", [](StreamRequest& r) { r.double_buffer_length = 127; }, ERROR_INVALID_PARAMETER},
        {"no input section", [](StreamRequest& r) { r.input_section = nullptr; }, ERROR_INVALID_PARAMETER},
        {"no output section", [](StreamRequest& r) { r.output_section = nullptr; }, ERROR_INVALID_PARAMETER},
        {"output not right after input",
         [](StreamRequest& r) { r.output_section = static_cast<uint8_t*>(r.output_section) + 4; },
         ERROR_INVALID_PARAMETER},
        {"sections longer than the memory",
         [&](StreamRequest& r) {
             // Puts the 1024 bytes of input at the very end of the writable page, so the outputs
             // that follow lie wholly in the reserved one.
             r.input_section = edge + 4096 - 2 * 128 * 4;
             r.output_section = edge + 4096;
         },
         ERROR_NOACCESS},
        {"read-only memory",
         [&](StreamRequest& r) {
             r.double_buffer_length = 64;
             r.input_section = read_only;
             // Halving the length to 64 brings the end of the inputs down to 2 * 64 * 4 = 512
             // bytes, and the outputs follow it.
             r.output_section = static_cast<uint8_t*>(read_only) + 2 * 64 * 4;
         },
         ERROR_NOACCESS},
        {"memory outside the driver's heap",
         [&](StreamRequest& r) {
             r.input_section = foreign.data();
             r.output_section = foreign.data() + 2 * 128 * 4;
         },
         ERROR_INVALID_USER_BUFFER},
        {"a freed block",
         [&](StreamRequest& r) {
             r.input_section = freed;
             r.output_section = static_cast<uint8_t*>(freed) + 2 * 128 * 4;
         },
         ERROR_INVALID_USER_BUFFER},
        {"a block shorter than the stream",
         [&](StreamRequest& r) {
             r.input_section = short_block;
             r.output_section = static_cast<uint8_t*>(short_block) + 2 * 128 * 4;
         },
         ERROR_INVALID_USER_BUFFER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, so changes do not add up.
        StreamRequest request = Description();
        c.change(request);
        EXPECT_EQ(Create(request), c.error);
    }
    EXPECT_EQ(Create(Description(), 31), DWORD(ERROR_INVALID_PARAMETER));
    TwSimCounters counters;
    TwSimGetCounters(&counters);
    EXPECT_EQ(counters.streams, 0);
    // The foreign, freed and short blocks count as bad buffers; the two ERROR_NOACCESS cases do
    // not.
    EXPECT_EQ(counters.bad_buffers, 3u);
    VirtualFree(read_only, 0, MEM_RELEASE);
    VirtualFree(edge, 0, MEM_RELEASE);
    device.release(short_block);
}

// A running stream whose buffer the driver frees is never written: each wait then fails.
TEST_F(StreamEngine, AFreedBufferFailsTheWaitsInsteadOfBeingWritten) {
    ASSERT_EQ(Create(Description()), DWORD(ERROR_SUCCESS));
    PositionRecord record;
    ASSERT_EQ(Position(IOCTL_ASIO_START, &record), DWORD(ERROR_SUCCESS));
    ASSERT_EQ(Position(IOCTL_ASIO_WAIT_BUFFER, &record), DWORD(ERROR_SUCCESS));
    device.release(memory);
    // Keeps TearDown from releasing the same block a second time.
    memory = nullptr;
    for (int wait = 0; wait < 2; ++wait)
        EXPECT_EQ(Position(IOCTL_ASIO_WAIT_BUFFER, &record), DWORD(ERROR_INVALID_USER_BUFFER));
    TwSimCounters counters;
    TwSimGetCounters(&counters);
    EXPECT_EQ(counters.bad_buffers, 3u) << "the free under a live stream and both waits";
    // Only the wait before the release completed a half; the two that failed add none.
    EXPECT_EQ(counters.halves, 1u);
    EXPECT_EQ(Send(handle, IOCTL_ASIO_STOP), DWORD(ERROR_SUCCESS));
}

// Requests are logged in the order they are issued: a stop that waits behind a pending wait
// on the same handle is in the log before that wait completes.
TEST_F(StreamEngine, RequestsAreLoggedAsIssued) {
    // Real-time pacing makes the wait last as long as its half, which gives the stop time to queue
    // up behind it.
    TwSimSetPacing(TWSIM_PACING_REALTIME);
    // Halves of 32767 frames at 44100 Hz: the wait stays pending for most of a second.
    StreamRequest request = Description();
    request.double_buffer_length = 65534;
    const size_t input_bytes = size_t{2} * request.double_buffer_length * 4;
    // Four output channels need twice the room of the two inputs, so the whole is three times
    // input_bytes: 3 * 524272 = 1572816 bytes.
    uint8_t* long_memory = static_cast<uint8_t*>(device.allocate(input_bytes * 3));
    ASSERT_TRUE(long_memory);
    request.input_section = long_memory;
    request.output_section = long_memory + input_bytes;
    ASSERT_EQ(Create(request), DWORD(ERROR_SUCCESS));
    PositionRecord record;
    ASSERT_EQ(Position(IOCTL_ASIO_START, &record), DWORD(ERROR_SUCCESS));
    // Doubles as the index of the next entry. The stop is expected there and the count is expected
    // to rise by just one, so the pending wait must not add an entry of its own.
    const int before = TwSimRequestCount();
    std::atomic<bool> wait_done{false};
    std::thread waiter([&] {
        PositionRecord half;
        Position(IOCTL_ASIO_WAIT_BUFFER, &half);
        wait_done = true;
    });
    Sleep(20);  // the wait is pending
    std::thread stopper([&] { Send(handle, IOCTL_ASIO_STOP); });
    // Also ends when the wait completes, so that a stop logged too late shows up in the next check
    // at once and not as a timeout.
    ASSERT_TRUE(WaitUntil([&] { return TwSimRequestCount() == before + 1 || wait_done; }, 5000));
    EXPECT_FALSE(wait_done) << "the stop was logged only once it could run";
    // Both requests must be over before the entry is read, since its outcome is only filled in
    // when the stop completes.
    waiter.join();
    stopper.join();
    TwSimRequest logged;
    ASSERT_TRUE(TwSimGetRequest(before, &logged));
    EXPECT_EQ(logged.code, IOCTL_ASIO_STOP);
    EXPECT_TRUE(logged.succeeded) << "its outcome is filled in on completion";
    // The stream has to go before its buffer does: this block is not the fixture's, and releasing
    // it under the stream would count as a bad buffer.
    EXPECT_EQ(Send(handle, IOCTL_ASIO_DESTROY_STREAM), DWORD(ERROR_SUCCESS));
    device.release(long_memory);
}

TEST_F(StreamEngine, DsdAtItsWordRateOrItsBitRate) {
    for (uint32_t rate : {kDsdContainerRate, kDsdRate}) {
        SCOPED_TRACE(rate);
        StreamRequest request = Description();
        request.format = kStreamFormatDsd;
        request.rate = rate;
        request.container_bits = request.valid_bits = 16;
        request.output_section = memory + 2 * 128 * 2;
        EXPECT_EQ(Create(request), DWORD(ERROR_SUCCESS));
        // Without this the second rate would be refused as ERROR_BUSY.
        EXPECT_EQ(Send(handle, IOCTL_ASIO_DESTROY_STREAM), DWORD(ERROR_SUCCESS));
    }
    TwSimCodec codec = {2, 4, 0x7E0, 0};
    TwSimSetCodec(&codec);
    StreamRequest request = Description();
    request.format = kStreamFormatDsd;
    request.rate = kDsdContainerRate;
    request.container_bits = request.valid_bits = 16;
    request.output_section = memory + 2 * 128 * 2;
    EXPECT_EQ(Create(request), DWORD(ERROR_INVALID_PARAMETER)) << "a codec without DSD";
}

TEST_F(StreamEngine, RequestsInTheWrongStateAreRefused) {
    PositionRecord record;
    EXPECT_EQ(Position(IOCTL_ASIO_START, &record), DWORD(ERROR_BAD_COMMAND)) << "no stream";
    EXPECT_EQ(Position(IOCTL_ASIO_WAIT_BUFFER, &record), DWORD(ERROR_BAD_COMMAND));
    EXPECT_EQ(Send(handle, IOCTL_ASIO_DESTROY_STREAM), DWORD(ERROR_BAD_COMMAND));
    ASSERT_EQ(Create(Description()), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(Create(Description()), DWORD(ERROR_BUSY)) << "a second stream";
    HANDLE other = Open();
    // The missing request is reported even though the device is busy, so its size is checked
    // before the existing stream is.
    EXPECT_EQ(Send(other, IOCTL_ASIO_CREATE_STREAM, nullptr, 0), DWORD(ERROR_INVALID_PARAMETER));
    StreamRequest request = Description();
    EXPECT_EQ(Send(other, IOCTL_ASIO_CREATE_STREAM, &request, sizeof request), DWORD(ERROR_BUSY));
    EXPECT_EQ(Send(other, IOCTL_ASIO_DESTROY_STREAM), DWORD(ERROR_BAD_COMMAND)) << "not its stream";

    // Stopped: a wait fails at once.
    EXPECT_EQ(Position(IOCTL_ASIO_WAIT_BUFFER, &record), DWORD(ERROR_BAD_COMMAND));
    EXPECT_EQ(Send(handle, IOCTL_ASIO_STOP), DWORD(ERROR_BAD_COMMAND));
    // A buffer of 23 bytes is too small for the record. The refused start must leave the stream
    // stopped, or the proper one that follows would fail.
    EXPECT_EQ(Send(handle, IOCTL_ASIO_START, nullptr, 0, &record, 23), DWORD(ERROR_INSUFFICIENT_BUFFER));
    ASSERT_EQ(Position(IOCTL_ASIO_START, &record), DWORD(ERROR_SUCCESS));
    const uint64_t started = record.time;
    EXPECT_EQ(Position(IOCTL_ASIO_START, &record), DWORD(ERROR_BAD_COMMAND)) << "already running";
    EXPECT_EQ(Send(handle, IOCTL_ASIO_DESTROY_STREAM), DWORD(ERROR_BAD_COMMAND)) << "the buffers are in use";
    for (int half = 0; half < 3; ++half) {
        ASSERT_EQ(Position(IOCTL_ASIO_WAIT_BUFFER, &record), DWORD(ERROR_SUCCESS));
        // The halves alternate from the first: 0, 1, 0.
        EXPECT_EQ(record.half_index, uint32_t(half % 2));
        // Dated at the half's end: 64 frames at 44100 Hz after the start, in 100-ns units.
        EXPECT_NEAR(double(record.time - started), (half + 1) * 64 * 1e7 / 44100, 1);
    }
    EXPECT_EQ(Send(handle, IOCTL_ASIO_STOP), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(Position(IOCTL_ASIO_WAIT_BUFFER, &record), DWORD(ERROR_BAD_COMMAND));
    EXPECT_EQ(Send(handle, IOCTL_ASIO_DESTROY_STREAM), DWORD(ERROR_SUCCESS));
    TwSimCounters counters;
    TwSimGetCounters(&counters);
    // Three other waits were refused, one without a stream, one before the start and one after the
    // stop; none of them is counted.
    EXPECT_EQ(counters.waits, 3u);
    EXPECT_EQ(counters.halves, 3u);
    EXPECT_EQ(counters.streams, 0);
    device.close(other);
}

TEST_F(StreamEngine, ClosingTheHandleEndsItsStream) {
    HANDLE other = Open();
    StreamRequest request = Description();
    ASSERT_EQ(Send(other, IOCTL_ASIO_CREATE_STREAM, &request, sizeof request), DWORD(ERROR_SUCCESS));
    PositionRecord record;
    ASSERT_EQ(Send(other, IOCTL_ASIO_START, nullptr, 0, &record, sizeof record), DWORD(ERROR_SUCCESS));
    // The stream is still running here, so closing must both stop and destroy it; the create on
    // the fixture's handle then shows that the device is free again.
    device.close(other);
    TwSimCounters counters;
    TwSimGetCounters(&counters);
    EXPECT_EQ(counters.streams, 0);
    EXPECT_FALSE(counters.running);
    EXPECT_EQ(Create(Description()), DWORD(ERROR_SUCCESS));
}

TEST_F(StreamEngine, LateWaitsAreMissedDeadlines) {
    // Gives each half a real deadline: 64 frames at 44100 Hz last 1.45 ms, so the 20 ms sleep
    // spans more than thirteen of them.
    TwSimSetPacing(TWSIM_PACING_REALTIME);
    ASSERT_EQ(Create(Description()), DWORD(ERROR_SUCCESS));
    PositionRecord record;
    ASSERT_EQ(Position(IOCTL_ASIO_START, &record), DWORD(ERROR_SUCCESS));
    ASSERT_EQ(Position(IOCTL_ASIO_WAIT_BUFFER, &record), DWORD(ERROR_SUCCESS));
    Sleep(20);  // far more than the 1.45 ms half
    ASSERT_EQ(Position(IOCTL_ASIO_WAIT_BUFFER, &record), DWORD(ERROR_SUCCESS));
    TwSimCounters counters;
    TwSimGetCounters(&counters);
    EXPECT_GE(counters.missed_deadlines, 1u);
    uint64_t turnarounds[4];
    ASSERT_EQ(TwSimReadTurnarounds(turnarounds, 4), 1) << "one wait followed by a request";
    // Turnarounds are in nanoseconds: 20000000 is the 20 ms slept between the two waits.
    EXPECT_GE(turnarounds[0], 20000000u);
    EXPECT_EQ(TwSimReadTurnarounds(turnarounds, 4), 0) << "read once";
    EXPECT_EQ(Send(handle, IOCTL_ASIO_STOP), DWORD(ERROR_SUCCESS));
}

TEST(Generators, EncodeChannelAndUnit) {
    for (int channel = 0; channel < 32; ++channel) {
        for (uint64_t unit = 0; unit < 4096; ++unit) {
            const uint32_t pcm = TwSimGeneratedPcm(channel, unit);
            ASSERT_EQ(pcm & 0xFF, 0u) << "a valid 24-in-32 sample";
            // The channel sits in bits 26 to 30, five bits that hold 0 to 31, just the range
            // tested here.
            ASSERT_EQ(pcm >> 26 & 0x1F, uint32_t(channel));
            ASSERT_NE(pcm, TwSimGeneratedPcm(channel, unit + 1));
            // A DSD word is 16 bits with the channel in the top five. The units run past 2047, the
            // most the lower eleven bits can hold, so this also shows that a large unit does not
            // spill into the channel.
            ASSERT_EQ(TwSimGeneratedDsd(channel, unit) >> 11, channel);
        }
    }
}

}  // namespace
