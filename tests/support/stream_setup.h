// Buffers and streams for tests: the host's buffer requests, a driver with buffers created
// against the simulated codec, and what a driver may leave behind.
#pragma once

#include <windows.h>
#include <vector>

#include "asio/asio.h"
#include "sim/twhdsim.h"
#include "tests/support/driver_module.h"

// One request per channel: the inputs first, then the outputs, in the order given.
std::vector<ASIOBufferInfo> BufferRequests(const std::vector<long>& inputs, const std::vector<long>& outputs);
// Every channel of the codec, inputs then outputs.
std::vector<ASIOBufferInfo> AllChannels(const TwSimCodec& codec);

// The driver's preferred buffer size.
long PreferredSize(IASIO* driver);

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
