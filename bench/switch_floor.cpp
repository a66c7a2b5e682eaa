#include "bench/switch_floor.h"

#include <windows.h>
#include <process.h>
#include <cstdio>
#include <cstdlib>

#include "engine/kernel_channel.h"
#include "engine/stream_gate.h"
#include "sim/twhdsim.h"

namespace {

constexpr LONG kRunning = 1;

bool Request(HANDLE device, DWORD code, void* input, DWORD input_size, void* output, DWORD output_size) {
    DWORD returned = 0;
    return DeviceIoControl(device, code, input, input_size, output, output_size, &returned, nullptr) != FALSE;
}

bool Wait(HANDLE device, PositionRecord* position) {
    return Request(device, IOCTL_ASIO_WAIT_BUFFER, nullptr, 0, position, sizeof *position);
}

struct FloorRun {
    HANDLE device;
    FloorLoop loop;
    long passes;
    // What the driver's pass reads: a suspension hold and the stream's state.
    volatile LONG hold;
    volatile LONG state;
    bool failed;
    DWORD error;  // the failed wait's
};

void SynchronisedPasses(FloorRun& run) {
    StreamGate gate;
    SRWLOCK lock = SRWLOCK_INIT;
    PositionRecord position = {};
    if (!gate.Create()) {
        run.failed = true;
        return;
    }
    gate.Open();
    for (long pass = 0; pass < run.passes && !run.failed && gate.EnterPass(); ++pass) {
        AcquireSRWLockExclusive(&lock);
        const bool delivered = Wait(run.device, &position);
        ReleaseSRWLockExclusive(&lock);
        const bool running = !run.hold && run.state == kRunning;
        if (!delivered) run.error = GetLastError();
        run.failed = !delivered || !running;
        gate.LeavePass();
    }
    gate.Destroy();
}

unsigned __stdcall FloorThread(void* context) {
    FloorRun& run = *static_cast<FloorRun*>(context);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    if (run.loop == FloorLoop::kSynchronised) {
        SynchronisedPasses(run);
        return 0;
    }
    PositionRecord position = {};
    for (long pass = 0; pass < run.passes && !run.failed; ++pass) {
        run.failed = !Wait(run.device, &position);
        if (run.failed) run.error = GetLastError();
    }
    return 0;
}

// A kernel stream over a buffer of every hardware channel, as the driver lays it out.
class FloorStream {
public:
    ~FloorStream() {
        if (_running) Request(_device, IOCTL_ASIO_STOP, nullptr, 0, nullptr, 0);
        if (_created) Request(_device, IOCTL_ASIO_DESTROY_STREAM, nullptr, 0, nullptr, 0);
        if (_device != INVALID_HANDLE_VALUE) CloseHandle(_device);
        free(_sections);
    }

    // Returns the failing step, or null.
    const char* Start(uint32_t rate, uint32_t input_mask, uint32_t output_mask, long buffer_size) {
        TwSimCodec codec = {};
        TwSimGetCodec(&codec);
        const size_t half_bytes = 4 * static_cast<size_t>(buffer_size);
        const size_t input_bytes = 2 * half_bytes * codec.input_channels;
        _sections = static_cast<uint8_t*>(calloc(1, input_bytes + 2 * half_bytes * codec.output_channels));
        if (!_sections) return "allocating the stream buffer";
        _device = CreateFileA(TwSimDefaultKernelPath(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (_device == INVALID_HANDLE_VALUE) return "opening the kernel driver";
        StreamRequest request = {};
        request.format = kStreamFormatPcm;
        request.rate = rate;
        request.container_bits = 32;
        request.valid_bits = 24;
        request.input_mask = input_mask;
        request.output_mask = output_mask;
        request.double_buffer_length = static_cast<uint16_t>(2 * buffer_size);
        request.input_section = _sections;
        request.output_section = _sections + input_bytes;
        _created = Request(_device, IOCTL_ASIO_CREATE_STREAM, &request, sizeof request, nullptr, 0);
        if (!_created) return "IOCTL_ASIO_CREATE_STREAM";
        PositionRecord position = {};
        _running = Request(_device, IOCTL_ASIO_START, nullptr, 0, &position, sizeof position);
        return _running ? nullptr : "IOCTL_ASIO_START";
    }

    // Ends the run; the stop request closes the last wait's turnaround.
    void Stop() {
        if (_running) Request(_device, IOCTL_ASIO_STOP, nullptr, 0, nullptr, 0);
        _running = false;
    }

    HANDLE device() const { return _device; }

private:
    uint8_t* _sections = nullptr;
    HANDLE _device = INVALID_HANDLE_VALUE;
    bool _created = false;
    bool _running = false;
};

}  // namespace

std::vector<double> MeasureFloor(FloorLoop loop, uint32_t rate, uint32_t input_mask, uint32_t output_mask,
                                 long buffer_size, long passes) {
    FloorStream stream;
    if (const char* step = stream.Start(rate, input_mask, output_mask, buffer_size)) {
        printf("the floor's stream failed at %s: error %lu\n", step, GetLastError());
        return {};
    }
    ReadTurnarounds();  // older ones are not this loop's
    FloorRun run = {stream.device(), loop, passes, 0, kRunning, false, ERROR_SUCCESS};
    const uintptr_t thread = _beginthreadex(nullptr, 0, FloorThread, &run, 0, nullptr);
    if (!thread) {
        printf("the floor's thread could not be started\n");
        return {};
    }
    WaitForSingleObject(reinterpret_cast<HANDLE>(thread), INFINITE);
    CloseHandle(reinterpret_cast<HANDLE>(thread));
    stream.Stop();
    if (run.failed) {
        printf("the floor's wait failed: error %lu\n", run.error);
        return {};
    }
    std::vector<double> turnarounds = ReadTurnarounds();
    // The last one runs to the stop request, not to a wait.
    if (!turnarounds.empty()) turnarounds.pop_back();
    return turnarounds;
}

std::vector<double> ReadTurnarounds() {
    std::vector<double> all;
    uint64_t chunk[4096];
    for (int count; (count = TwSimReadTurnarounds(chunk, 4096)) > 0;) all.insert(all.end(), chunk, chunk + count);
    return all;
}
