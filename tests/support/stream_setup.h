// Buffers and streams for tests: the host's buffer requests, a driver with buffers created
// against the simulated codec, what a driver may leave behind, and the streaming suites' fixture.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>
#include <vector>

#include "asio/asio.h"
#include "common/kernel_protocol.h"
#include "sim/twhdsim.h"
#include "tests/support/driver_module.h"
#include "tests/support/host_recorder.h"

// One request per channel: the inputs first, then the outputs, in the order given.
std::vector<ASIOBufferInfo> BufferRequests(const std::vector<long>& inputs, const std::vector<long>& outputs);
// Every channel of the codec, inputs then outputs.
std::vector<ASIOBufferInfo> AllChannels(const TwSimCodec& codec);

// The driver's preferred buffer size.
long PreferredSize(IASIO* driver);
// Switches the driver to the I/O format `type` through future(kAsioSetIoFormat).
ASIOError SetIoFormat(IASIO* driver, ASIOIoFormatType type);
// The stream description of the latest IOCTL_ASIO_CREATE_STREAM; false when there was none.
bool LastCreateStream(StreamRequest* request);
// The PCM output section of the latest stream, which the kernel driver plays: how many of its
// units hold `value`, over every output channel and both halves of `buffer_size` samples.
size_t OutputUnitsHolding(int32_t value, long buffer_size);
// All of them.
size_t OutputUnits(long buffer_size);
// A driver initialized against a codec of this shape.
DriverPtr InitializedDriverFor(const TwSimCodec& codec);

// What a driver may leave behind: the next handle value Windows hands out (a leaked handle
// changes it), the process's threads, and the simulated codec's handles and streams.
struct Leftovers {
    HANDLE next_handle;
    int threads;
    int kernel_handles;
    int streams;
    static Leftovers Now();
    bool operator==(const Leftovers& other) const {
        return next_handle == other.next_handle && threads == other.threads &&
               kernel_handles == other.kernel_handles && streams == other.streams;
    }
};
// Readable in gtest failure messages.
void PrintTo(const Leftovers& leftovers, std::ostream* out);

// The number of threads of this process.
int ThreadCount();
// Waits until the process has `count` threads; false after `timeout_ms`.
bool WaitForThreadCount(int count, DWORD timeout_ms);

// How the host of a streaming suite presents itself to createBuffers.
enum class StreamHost {
    kPlain,           // bufferSwitch only, no selector answered
    kTimeInfoVector,  // bufferSwitchTimeInfo in the vector, no selector answered
    kTimeInfo,        // bufferSwitchTimeInfo in the vector, kAsioSupportsTimeInfo answered 1
};

// A fresh simulated codec at the suite's pacing and a fresh host for every test, both reset
// again after it. `Base` is ::testing::Test or a ::testing::TestWithParam.
template <typename Base = ::testing::Test>
class StreamTest : public Base {
protected:
    StreamTest(int pacing, StreamHost host) : _pacing(pacing), _host(host) {}

    void SetUp() override {
        ResetCodec();
        ResetHost();
    }
    void TearDown() override {
        TheHost().Reset();
        // Whatever the test did, the kernel driver never met a freed or short stream buffer.
        TwSimCounters counters;
        TwSimGetCounters(&counters);
        EXPECT_EQ(counters.bad_buffers, 0u) << "the simulated kernel driver met a freed or short stream buffer";
        TwSimReset();
    }

    // The simulated codec back to its defaults, at the suite's pacing.
    void ResetCodec() {
        TwSimReset();
        TwSimSetPacing(_pacing);
    }
    // The host forgets every record; its answers and `callbacks` are the suite's again.
    void ResetHost() {
        TheHost().Reset();
        if (_host == StreamHost::kTimeInfo) TheHost().Answer(kAsioSupportsTimeInfo, 1);
        callbacks = TheHost().Callbacks(_host != StreamHost::kPlain);
    }

    // Buffers of `size` samples on `inputs` and `outputs`, created with `callbacks`; the
    // requests stay in `requests`.
    ASIOError CreateBuffers(IASIO* driver, const std::vector<long>& inputs, const std::vector<long>& outputs,
                            long size) {
        requests = BufferRequests(inputs, outputs);
        return driver->createBuffers(requests.data(), static_cast<long>(requests.size()), size, &callbacks);
    }
    // An initialized driver with those buffers; null when either step failed.
    DriverPtr PreparedDriver(const std::vector<long>& inputs, const std::vector<long>& outputs, long size) {
        DriverPtr driver = CreateInitializedDriver();
        if (driver && CreateBuffers(driver.get(), inputs, outputs, size) != ASE_OK) driver.reset();
        return driver;
    }

    ASIOCallbacks callbacks;
    std::vector<ASIOBufferInfo> requests;

private:
    const int _pacing;
    const StreamHost _host;
};
