#include "bench/switch_floor.h"

#include <windows.h>
#include <process.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/ticks.h"
#include "common/kernel_protocol.h"
#include "engine/copy_paths.h"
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

// The host's side of the stream: a buffer of both halves for each active channel.
struct HostSide {
    void* section;
    uint32_t channels;  // hardware channels of the direction
    std::vector<ActiveChannel> entries;
};

HalfCopy HalfOfSide(const HostSide& side, uint32_t frames, int32_t half) {
    return HalfOf(side.section, 4, side.channels, frames, half, side.entries.data(),
                  static_cast<int32_t>(side.entries.size()));
}

// A zeroed block whose pages are all mapped already: calloc may hand out fresh pages that fault
// on first touch, in the middle of a timed pass.
void* TouchedBlock(size_t bytes) {
    void* block = malloc(bytes);
    if (block) memset(block, 0, bytes);
    return block;
}

struct FloorRun {
    HANDLE device;
    FloorLoop loop;
    long passes;
    const HostSide* inputs;
    const HostSide* outputs;
    uint32_t frames;  // per half
    // The host's part of each pass, in performance counter ticks, within the capacity.
    std::vector<int64_t>* host_ticks;
    // What the driver's pass reads: a suspension hold and the stream's state.
    std::atomic<LONG> hold;
    std::atomic<LONG> state;
    bool failed;
    DWORD error;  // the failed wait's
};

// A pass's audio, as the driver's pass moves it: the inputs' half to the host, the host's part,
// the outputs' half back. The host's part is what the benchmark's host does in its callback at
// the least, filling the outputs' half (which leaves those lines in the cache for the copy that
// follows); returns its time in performance counter ticks.
int64_t MoveHalf(const HostSide& inputs, const HostSide& outputs, uint32_t frames, int32_t half) {
    kProcessorCopyPath.pcm_inputs(HalfOfSide(inputs, frames, half));
    const int64_t host_begin = Ticks();
    for (const ActiveChannel& entry : outputs.entries)
        memset(static_cast<int32_t*>(entry.buffer) + size_t{frames} * static_cast<uint32_t>(half), 0, 4 * frames);
    const int64_t host_ticks = Ticks() - host_begin;
    kProcessorCopyPath.pcm_outputs(HalfOfSide(outputs, frames, half));
    return host_ticks;
}

void SynchronisedPasses(FloorRun& run) {
    StreamGate gate;
    SRWLOCK lock = SRWLOCK_INIT;
    PositionRecord position = {};
    if (!gate.Create()) {
        run.failed = true;
        return;
    }
    gate.Open();
    int32_t half = 0;
    for (long pass = 0; pass < run.passes && !run.failed && gate.EnterPass(); ++pass) {
        AcquireSRWLockExclusive(&lock);
        const bool delivered = Wait(run.device, &position);
        ReleaseSRWLockExclusive(&lock);
        const bool running =
            !run.hold.load(std::memory_order_acquire) && run.state.load(std::memory_order_acquire) == kRunning;
        if (!delivered) run.error = GetLastError();
        run.failed = !delivered || !running;
        if (!run.failed && run.loop == FloorLoop::kPass) {
            run.host_ticks->push_back(MoveHalf(*run.inputs, *run.outputs, run.frames, half));
            half = 1 - half;
        }
        gate.LeavePass();
    }
    gate.Destroy();
}

unsigned __stdcall FloorThread(void* context) {
    FloorRun& run = *static_cast<FloorRun*>(context);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    if (run.loop != FloorLoop::kRequestOnly) {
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

// A kernel stream over a buffer of every hardware channel, as the driver lays it out, and host
// buffers for the active channels.
class FloorStream {
public:
    ~FloorStream() {
        if (_running) Request(_device, IOCTL_ASIO_STOP, nullptr, 0, nullptr, 0);
        if (_created) Request(_device, IOCTL_ASIO_DESTROY_STREAM, nullptr, 0, nullptr, 0);
        if (_device != INVALID_HANDLE_VALUE) CloseHandle(_device);
        free(_sections);
        for (const HostSide* side : {&_inputs, &_outputs})
            for (const ActiveChannel& entry : side->entries) free(entry.buffer);
    }

    // Returns the failing step, or null.
    const char* Start(uint32_t rate, uint32_t input_mask, uint32_t output_mask, long buffer_size) {
        TwSimCodec codec = {};
        TwSimGetCodec(&codec);
        const size_t half_bytes = 4 * static_cast<size_t>(buffer_size);
        const size_t input_bytes = 2 * half_bytes * codec.input_channels;
        _sections = static_cast<uint8_t*>(TouchedBlock(input_bytes + 2 * half_bytes * codec.output_channels));
        if (!_sections) return "allocating the stream buffer";
        _inputs.section = _sections;
        _inputs.channels = codec.input_channels;
        _outputs.section = _sections + input_bytes;
        _outputs.channels = codec.output_channels;
        if (!AddHostBuffers(input_mask, 2 * half_bytes, &_inputs) ||
            !AddHostBuffers(output_mask, 2 * half_bytes, &_outputs))
            return "allocating the host buffers";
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
        // Both halves once before the start, as the driver's priming calls do: the first passes
        // then meet the memory as later ones do.
        for (int32_t half = 0; half < 2; ++half) MoveHalf(_inputs, _outputs, static_cast<uint32_t>(buffer_size), half);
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
    const HostSide& inputs() const { return _inputs; }
    const HostSide& outputs() const { return _outputs; }

private:
    static bool AddHostBuffers(uint32_t mask, size_t bytes, HostSide* side) {
        for (int32_t channel = 0; channel < 32; ++channel) {
            if (!(mask >> channel & 1)) continue;
            void* buffer = TouchedBlock(bytes);
            if (!buffer) return false;
            side->entries.push_back({channel, buffer});
        }
        return true;
    }

    HostSide _inputs = {};
    HostSide _outputs = {};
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
    // One wait more than the passes measured: the last turnaround runs to the stop request.
    const long waits = passes + 1;
    // Written once here, so that the passes meet no fresh page (clear keeps the pages).
    std::vector<int64_t> host_ticks(static_cast<size_t>(waits));
    host_ticks.clear();
    FloorRun run = {stream.device(),
                    loop,
                    waits,
                    &stream.inputs(),
                    &stream.outputs(),
                    static_cast<uint32_t>(buffer_size),
                    &host_ticks,
                    0,
                    kRunning,
                    false,
                    ERROR_SUCCESS};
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
    if (!turnarounds.empty()) turnarounds.pop_back();
    // The host's part is taken off, as the host callback is off the driver's cost.
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    for (size_t pass = 0; pass < turnarounds.size() && pass < host_ticks.size(); ++pass)
        turnarounds[pass] -= 1e9 * static_cast<double>(host_ticks[pass]) / static_cast<double>(frequency.QuadPart);
    return turnarounds;
}

std::vector<double> ReadTurnarounds() {
    std::vector<double> all;
    uint64_t chunk[4096];
    for (int count; (count = TwSimReadTurnarounds(chunk, 4096)) > 0;) all.insert(all.end(), chunk, chunk + count);
    return all;
}
