#include "tests/support/stream_setup.h"

#include <algorithm>

#include <tlhelp32.h>
#include <cstring>
#include <ostream>

#include "tests/support/wait_until.h"

std::vector<ASIOBufferInfo> BufferRequests(const std::vector<long>& inputs, const std::vector<long>& outputs) {
    std::vector<ASIOBufferInfo> requests;
    for (long channel : inputs) requests.push_back({ASIOTrue, channel, {nullptr, nullptr}});
    for (long channel : outputs) requests.push_back({ASIOFalse, channel, {nullptr, nullptr}});
    return requests;
}

std::vector<ASIOBufferInfo> AllChannels(const TwSimCodec& codec) {
    std::vector<long> inputs, outputs;
    for (long c = 0; c < static_cast<long>(codec.input_channels); ++c) inputs.push_back(c);
    for (long c = 0; c < static_cast<long>(codec.output_channels); ++c) outputs.push_back(c);
    return BufferRequests(inputs, outputs);
}

long PreferredSize(IASIO* driver) {
    long minimum = 0, maximum = 0, preferred = 0, granularity = 0;
    driver->getBufferSize(&minimum, &maximum, &preferred, &granularity);
    return preferred;
}

ASIOError SetIoFormat(IASIO* driver, ASIOIoFormatType type) {
    ASIOIoFormat format = {};
    format.FormatType = type;
    return driver->future(kAsioSetIoFormat, &format);
}

// Walks the log from the newest entry back, so the latest of several streams is the one copied.
// `*request` stays untouched when the result is false.
bool LastCreateStream(StreamRequest* request) {
    for (int i = TwSimRequestCount() - 1; i >= 0; --i) {
        TwSimRequest logged;
        TwSimGetRequest(i, &logged);
        if (logged.code != IOCTL_ASIO_CREATE_STREAM) continue;
        memcpy(request, logged.input, sizeof *request);
        return true;
    }
    return false;
}

size_t OutputUnits(long buffer_size) {
    TwSimCodec codec;
    TwSimGetCodec(&codec);
    return size_t{2} * static_cast<size_t>(buffer_size) * codec.output_channels;
}

size_t OutputUnitsHolding(int32_t value, long buffer_size) {
    StreamRequest stream;
    if (!LastCreateStream(&stream)) return 0;
    const int32_t* output = static_cast<const int32_t*>(stream.output_section);
    return static_cast<size_t>(std::count(output, output + OutputUnits(buffer_size), value));
}

DriverPtr InitializedDriverFor(const TwSimCodec& codec) {
    TwSimSetCodec(&codec);
    return CreateInitializedDriver();
}

int ThreadCount() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry;
    entry.dwSize = sizeof entry;
    int count = 0;
    // The snapshot lists the threads of the whole system, whatever process id it was given, so the
    // owner decides what counts.
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        count += entry.th32OwnerProcessID == GetCurrentProcessId();
    CloseHandle(snapshot);
    return count;
}

// Wants the exact count: a thread too many or too few keeps it polling.
bool WaitForThreadCount(int count, DWORD timeout_ms) {
    return WaitUntil([&] { return ThreadCount() == count; }, timeout_ms);
}

// The probe is closed at once and only its value is kept for comparison. A handle leaked in the
// meantime can occupy that slot, and the next probe then gets a different value.
Leftovers Leftovers::Now() {
    HANDLE probe = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    CloseHandle(probe);
    TwSimCounters counters;
    TwSimGetCounters(&counters);
    return {probe, ThreadCount(), counters.open_kernel_handles, counters.streams};
}

void PrintTo(const Leftovers& leftovers, std::ostream* out) {
    *out << "{next handle " << leftovers.next_handle << ", threads " << leftovers.threads << ", kernel handles "
         << leftovers.kernel_handles << ", streams " << leftovers.streams << "}";
}
