// The kernel driver's stream: creation, start, paced buffer waits, stop and destruction.
//
// The codec has one stream engine, so one stream exists at a time. Each request is checked as
// the kernel driver checks it:
//   CREATE_STREAM  the 32-byte description: PCM (format 2, 32-bit containers with 24 valid bits,
//                  a rate of the codec's mask) or DSD (format 3 on a DSD-capable codec, 16/16,
//                  rate 176400 words per second, or 2822400, the same stream named by its bit
//                  rate, as setSampleRate writes it); masks within the channel counts; an even,
//                  nonzero double-buffer length; both sections present, adjacent (output right
//                  after input), writable over their whole size and within one live block of
//                  the driver's heap; no stream yet.
//   START          a stopped stream of this handle; the reply dates the start.
//   WAIT_BUFFER    a running stream of this handle, else it fails at once; it completes when
//                  the next half is due (after consuming that output half and producing that
//                  input half) and dates the half's end. The sections must still be live heap:
//                  a freed or shortened buffer fails the wait and is counted, never written.
//                  Freeing the buffer of a stream that still exists is counted too.
//   STOP           a running stream of this handle.
//   DESTROY_STREAM a stopped stream of this handle: the buffers stay in use while it runs.
// Times are 100-ns units of the high-resolution clock, counted from the latest START: each run
// has a time base of its own, so a driver must take its time reference from START's reply.
// Every START begins again at half 0.
#include "sim/stream_engine.h"

#include <cstring>
#include <memory>
#include <vector>

#include "common/kernel_protocol.h"
#include "sim/allocator.h"
#include "sim/sim_state.h"

namespace sim {
namespace {

constexpr size_t kCapturedUnits = 65536;  // per output channel; a power of two
constexpr size_t kMaxTurnarounds = 1 << 20;
constexpr uint16_t kDsdSilence = 0x9696;

struct Stream {
    KernelHandle* owner;
    StreamRequest request;
    uint32_t inputs;
    uint32_t outputs;
    uint32_t frames;     // units per channel in one half
    uint32_t unit_rate;  // units per channel per second
    bool running;
    uint64_t start_ticks;
    uint64_t halves_since_start;
    uint64_t units_done;  // units per channel streamed since creation
    size_t bytes;         // both sections
};

// The latest turnarounds, oldest first from `next - count`. Made and written through with the
// engine, as the codec's state is made when the DLL loads: a wait on the driver's callback
// thread then never allocates it, nor meets one of its pages for the first time (8 MiB, a few
// milliseconds of page faults on the first turnaround).
struct TurnaroundRing {
    std::vector<uint64_t> values = std::vector<uint64_t>(kMaxTurnarounds);
    size_t next = 0;
    size_t count = 0;
};

struct Engine {
    std::unique_ptr<Stream> stream;
    uint64_t waits = 0;
    uint64_t halves = 0;
    uint64_t missed_deadlines = 0;
    uint64_t bad_buffers = 0;
    int released_halves = 0;
    std::vector<std::vector<uint32_t>> captured;  // ring per output channel, by unit index
    uint64_t captured_units = 0;                  // units captured per channel
    TurnaroundRing turnarounds;
};

Engine& TheEngine() {  // call only under a Guard
    static Engine engine;
    return engine;
}

struct Startup {
    Startup() {
        Guard guard;
        TheEngine();
    }
} startup;

// What the waits use, made as the DLL loads rather than on a first wait's thread.
const uint64_t kFrequency = [] {
    LARGE_INTEGER value;
    QueryPerformanceFrequency(&value);
    return static_cast<uint64_t>(value.QuadPart);
}();

uint64_t Frequency() { return kFrequency; }

uint64_t Ticks() {
    LARGE_INTEGER value;
    QueryPerformanceCounter(&value);
    return static_cast<uint64_t>(value.QuadPart);
}

// a * b / c without overflowing for the magnitudes here (a up to hours of ticks or units).
uint64_t Scale(uint64_t a, uint64_t b, uint64_t c) { return a / c * b + a % c * b / c; }

uint64_t HundredNs(uint64_t ticks) { return Scale(ticks, 10000000, Frequency()); }

// The end of half `half` (counted from 0 since the start) in ticks.
uint64_t HalfDue(const Stream& stream, uint64_t half) {
    return stream.start_ticks + Scale((half + 1) * stream.frames, Frequency(), stream.unit_rate);
}

bool WithinChannels(uint32_t mask, uint32_t channels) { return channels >= 32 || (mask >> channels) == 0; }

// The whole range is committed, writable memory.
bool IsWritable(const void* start, size_t size) {
    const uint8_t* at = static_cast<const uint8_t*>(start);
    const uint8_t* end = at + size;
    while (at < end) {
        MEMORY_BASIC_INFORMATION info;
        if (!VirtualQuery(at, &info, sizeof info) || info.State != MEM_COMMIT) return false;
        const DWORD writable = PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
        if (!(info.Protect & writable) || (info.Protect & PAGE_GUARD)) return false;
        at = static_cast<const uint8_t*>(info.BaseAddress) + info.RegionSize;
    }
    return true;
}

DWORD CheckDescription(const StreamRequest& request, const TwSimCodec& codec, uint32_t* unit_rate) {
    if (request.format == kStreamFormatPcm) {
        if (request.container_bits != 32 || request.valid_bits != 24 || !PcmRateInMask(request.rate, codec.rate_mask))
            return ERROR_INVALID_PARAMETER;
        *unit_rate = request.rate;
    } else if (request.format == kStreamFormatDsd) {
        if (!codec.dsd_capable || request.container_bits != 16 || request.valid_bits != 16 ||
            (request.rate != kDsdContainerRate && request.rate != kDsdRate))
            return ERROR_INVALID_PARAMETER;
        *unit_rate = kDsdContainerRate;
    } else {
        return ERROR_INVALID_PARAMETER;
    }
    if (!WithinChannels(request.input_mask, codec.input_channels) ||
        !WithinChannels(request.output_mask, codec.output_channels))
        return ERROR_INVALID_PARAMETER;
    if (request.double_buffer_length == 0 || request.double_buffer_length % 2) return ERROR_INVALID_PARAMETER;
    const size_t unit_bytes = request.container_bits / 8u;
    const size_t input_bytes = size_t{codec.input_channels} * request.double_buffer_length * unit_bytes;
    const size_t output_bytes = size_t{codec.output_channels} * request.double_buffer_length * unit_bytes;
    if (!request.input_section || !request.output_section ||
        static_cast<uint8_t*>(request.input_section) + input_bytes != request.output_section)
        return ERROR_INVALID_PARAMETER;
    if (!IsWritable(request.input_section, input_bytes + output_bytes)) return ERROR_NOACCESS;
    if (!IsLiveHeapRange(request.input_section, input_bytes + output_bytes)) return ERROR_INVALID_USER_BUFFER;
    return ERROR_SUCCESS;
}

DWORD CreateStream(KernelHandle* handle, const void* input, DWORD input_size, DWORD output_size) {
    if (!input || input_size != sizeof(StreamRequest) || output_size != 0) return ERROR_INVALID_PARAMETER;
    Stream stream = {};
    memcpy(&stream.request, input, sizeof stream.request);
    Guard guard;
    const TwSimCodec codec = TheState().codec;
    Engine& engine = TheEngine();
    if (engine.stream) return ERROR_BUSY;
    const DWORD error = CheckDescription(stream.request, codec, &stream.unit_rate);
    if (error == ERROR_INVALID_USER_BUFFER) ++engine.bad_buffers;
    if (error != ERROR_SUCCESS) return error;
    stream.owner = handle;
    stream.inputs = codec.input_channels;
    stream.outputs = codec.output_channels;
    stream.frames = stream.request.double_buffer_length / 2u;
    stream.bytes = size_t{stream.inputs + stream.outputs} * stream.request.double_buffer_length *
                   (stream.request.container_bits / 8u);
    engine.stream.reset(new Stream(stream));
    engine.captured.resize(stream.outputs);
    for (auto& ring : engine.captured) ring.resize(kCapturedUnits);
    engine.captured_units = 0;
    return ERROR_SUCCESS;
}

// The stream of `handle` in the given running state, or null.
Stream* OwnStream(KernelHandle* handle, bool running) {
    Stream* stream = TheEngine().stream.get();
    return stream && stream->owner == handle && stream->running == running ? stream : nullptr;
}

template <typename Unit>
void StreamHalf(Engine& engine, Stream& stream, int source, Unit silence, Unit (*generate)(int, uint64_t)) {
    const size_t first = size_t{stream.frames} * (stream.halves_since_start % 2);
    const Unit* out = static_cast<const Unit*>(stream.request.output_section) + first * stream.outputs;
    Unit* in = static_cast<Unit*>(stream.request.input_section) + first * stream.inputs;
    for (uint32_t i = 0; i < stream.frames; ++i, out += stream.outputs, in += stream.inputs) {
        const uint64_t unit = stream.units_done + i;
        for (uint32_t c = 0; c < stream.outputs; ++c) engine.captured[c][unit % kCapturedUnits] = out[c];
        for (uint32_t c = 0; c < stream.inputs; ++c) {
            if (source == TWSIM_INPUT_GENERATOR) {
                in[c] = generate(static_cast<int>(c), unit);
            } else {
                in[c] = c < stream.outputs ? out[c] : silence;
            }
        }
    }
    stream.units_done += stream.frames;
    engine.captured_units = stream.units_done;
}

uint32_t GeneratePcm(int channel, uint64_t frame) { return TwSimGeneratedPcm(channel, frame); }
uint16_t GenerateDsd(int channel, uint64_t word) { return TwSimGeneratedDsd(channel, word); }

// Sleeps until the high-resolution clock reaches `due`, neither spinning nor oversleeping by a
// timer tick: the system's own delay in 100-ns units (under Wine a waitable timer wakes up to a
// millisecond late, which would eat half of a 2 ms period).
using Delay = LONG(WINAPI*)(BOOLEAN alertable, PLARGE_INTEGER interval);
const Delay kDelay =
    reinterpret_cast<Delay>(reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtDelayExecution")));

void SleepUntil(uint64_t due) {
    for (uint64_t now = Ticks(); now < due; now = Ticks()) {
        LARGE_INTEGER relative;
        relative.QuadPart = -static_cast<LONGLONG>(HundredNs(due - now));
        if (kDelay) {
            kDelay(FALSE, &relative);
        } else {
            Sleep(1);
        }
    }
}

// Manual pacing: a half ends when the test releases one, or when another request waits for the handle.
void WaitForRelease(KernelHandle* handle) {
    for (;;) {
        {
            Guard guard;
            Engine& engine = TheEngine();
            if (engine.released_halves > 0) {
                --engine.released_halves;
                return;
            }
        }
        if (handle->queued.load(std::memory_order_acquire) > 0) return;
        Sleep(1);
    }
}

DWORD WaitBuffer(KernelHandle* handle, uint64_t arrival, void* output, DWORD* returned) {
    uint64_t due;
    int pacing;
    {
        Guard guard;
        Stream* stream = OwnStream(handle, true);
        if (!stream) return ERROR_BAD_COMMAND;
        due = HalfDue(*stream, stream->halves_since_start);
        pacing = TheState().pacing;
        if (pacing == TWSIM_PACING_REALTIME && arrival > due) ++TheEngine().missed_deadlines;
    }
    if (pacing == TWSIM_PACING_REALTIME) SleepUntil(due);
    if (pacing == TWSIM_PACING_MANUAL) WaitForRelease(handle);

    Guard guard;
    Engine& engine = TheEngine();
    // The handle's request lock keeps every other request of this handle out meanwhile.
    Stream& stream = *engine.stream;
    if (!IsLiveHeapRange(stream.request.input_section, stream.bytes)) {
        ++engine.bad_buffers;
        return ERROR_INVALID_USER_BUFFER;
    }
    const int source = TheState().input_source;
    if (stream.request.format == kStreamFormatDsd) {
        StreamHalf<uint16_t>(engine, stream, source, kDsdSilence, GenerateDsd);
    } else {
        StreamHalf<uint32_t>(engine, stream, source, 0, GeneratePcm);
    }
    PositionRecord record = {};
    record.half_index = static_cast<uint32_t>(stream.halves_since_start % 2);
    record.time = HundredNs(due - stream.start_ticks);
    ++stream.halves_since_start;
    record.frames_since_start = stream.halves_since_start * stream.frames;
    memcpy(output, &record, sizeof record);
    *returned = sizeof record;
    ++engine.waits;
    ++engine.halves;
    handle->completed_at = Ticks();
    return ERROR_SUCCESS;
}

DWORD StartStream(KernelHandle* handle, uint64_t arrival, void* output, DWORD* returned) {
    Guard guard;
    Stream* stream = OwnStream(handle, false);
    if (!stream) return ERROR_BAD_COMMAND;
    stream->running = true;
    stream->start_ticks = arrival;
    stream->halves_since_start = 0;
    PositionRecord record = {};  // dated 0: the run's time base begins here
    memcpy(output, &record, sizeof record);
    *returned = sizeof record;
    return ERROR_SUCCESS;
}

// The time from the latest completed wait of `handle` to this request's arrival.
void NoteArrival(KernelHandle* handle, uint64_t arrival) {
    Guard guard;
    if (!handle->completed_at) return;
    TurnaroundRing& ring = TheEngine().turnarounds;
    ring.values[ring.next] = Scale(arrival - handle->completed_at, 1000000000, Frequency());
    ring.next = (ring.next + 1) % kMaxTurnarounds;
    if (ring.count < kMaxTurnarounds) ++ring.count;
    handle->completed_at = 0;
}

}  // namespace

void ResetStreamEngine() {
    Guard guard;
    Engine& engine = TheEngine();
    engine.waits = 0;
    engine.halves = 0;
    engine.missed_deadlines = 0;
    engine.bad_buffers = 0;
    engine.released_halves = 0;
    engine.captured.clear();
    engine.captured_units = 0;
    engine.turnarounds.count = 0;
}

void ReadStreamCounters(TwSimCounters* counters) {
    Guard guard;
    const Engine& engine = TheEngine();
    counters->waits = engine.waits;
    counters->halves = engine.halves;
    counters->missed_deadlines = engine.missed_deadlines;
    counters->bad_buffers = engine.bad_buffers;
    counters->streams = engine.stream ? 1 : 0;
    counters->running = engine.stream && engine.stream->running;
}

DWORD ServeStreamRequest(KernelHandle* handle, DWORD code, void* input, DWORD input_size, void* output,
                         DWORD output_size, DWORD* returned) {
    const uint64_t arrival = Ticks();
    NoteArrival(handle, arrival);
    if (code == IOCTL_ASIO_CREATE_STREAM) return CreateStream(handle, input, input_size, output_size);
    if (input_size != 0) return ERROR_INVALID_PARAMETER;
    if (code == IOCTL_ASIO_START || code == IOCTL_ASIO_WAIT_BUFFER) {
        if (!output || output_size < sizeof(PositionRecord)) return ERROR_INSUFFICIENT_BUFFER;
        return code == IOCTL_ASIO_START ? StartStream(handle, arrival, output, returned)
                                        : WaitBuffer(handle, arrival, output, returned);
    }
    if (output_size != 0) return ERROR_INVALID_PARAMETER;
    Guard guard;
    if (code == IOCTL_ASIO_STOP) {
        Stream* stream = OwnStream(handle, true);
        if (!stream) return ERROR_BAD_COMMAND;
        stream->running = false;
        return ERROR_SUCCESS;
    }
    // IOCTL_ASIO_DESTROY_STREAM
    if (!OwnStream(handle, false)) return ERROR_BAD_COMMAND;
    TheEngine().stream.reset();
    return ERROR_SUCCESS;
}

void NoteFreedBlock(const void* block, size_t size) {
    Guard guard;
    Engine& engine = TheEngine();
    if (!engine.stream) return;
    const uint8_t* first = static_cast<const uint8_t*>(block);
    const uint8_t* sections = static_cast<const uint8_t*>(engine.stream->request.input_section);
    if (first < sections + engine.stream->bytes && sections < first + size) ++engine.bad_buffers;
}

void RetireHandleStream(KernelHandle* handle) {
    Guard guard;
    Engine& engine = TheEngine();
    if (engine.stream && engine.stream->owner == handle) engine.stream.reset();
}

}  // namespace sim

using namespace sim;

extern "C" {

void TWHDSIM_CALL TwSimSetPacing(int pacing) {
    Guard guard;
    TheState().pacing = pacing;
}

void TWHDSIM_CALL TwSimReleaseHalves(int count) {
    Guard guard;
    TheEngine().released_halves += count;
}

void TWHDSIM_CALL TwSimSetInputSource(int source) {
    Guard guard;
    TheState().input_source = source;
}

// A valid 24-in-32 sample (low byte 0): a marker bit, the channel in 5 bits, the frame in 18.
uint32_t TWHDSIM_CALL TwSimGeneratedPcm(int channel, uint64_t frame) {
    const uint32_t value = 0x800000u | (static_cast<uint32_t>(channel) & 0x1F) << 18 | (frame & 0x3FFFF);
    return value << 8;
}

// The channel in the top 5 bits, a multiplicative hash of the whole word index in the low 11,
// so that neither a half nor any other run of words repeats.
uint16_t TWHDSIM_CALL TwSimGeneratedDsd(int channel, uint64_t word) {
    const uint64_t hash = (word + 1) * 0x9E3779B97F4A7C15ull;
    return static_cast<uint16_t>((static_cast<uint32_t>(channel) & 0x1F) << 11 | hash >> 53);
}

BOOL TWHDSIM_CALL TwSimCapturedOutput(int channel, uint64_t unit, uint32_t* value) {
    Guard guard;
    const Engine& engine = TheEngine();
    if (channel < 0 || static_cast<size_t>(channel) >= engine.captured.size()) return FALSE;
    if (unit >= engine.captured_units || engine.captured_units - unit > kCapturedUnits) return FALSE;
    *value = engine.captured[static_cast<size_t>(channel)][unit % kCapturedUnits];
    return TRUE;
}

void TWHDSIM_CALL TwSimSleepUntil(uint64_t due) { SleepUntil(due); }

int TWHDSIM_CALL TwSimReadTurnarounds(uint64_t* nanoseconds, int capacity) {
    Guard guard;
    TurnaroundRing& ring = TheEngine().turnarounds;
    int count = 0;
    for (; count < capacity && ring.count > 0; ++count, --ring.count)
        nanoseconds[count] = ring.values[(ring.next + kMaxTurnarounds - ring.count) % kMaxTurnarounds];
    return count;
}

}  // extern "C"
