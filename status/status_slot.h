// The live status of one driver object, published in the user's session for the control panel
// and the host tool to show. Claim, Publish and Free never block on another process, and a
// failure anywhere leaves the driver working without a published status.
#pragma once

#include <windows.h>
#include <atomic>
#include <cstddef>
#include <cstdint>

enum class StatusState : uint32_t { Loaded = 1, Initialised = 2, Prepared = 3, Running = 4, Suspended = 5 };

struct StatusFields {
    StatusState state;
    uint32_t sample_rate;   // Hz; 2822400 for DSD
    uint32_t dsd;           // 1: DSD, 0: PCM
    uint32_t buffer_size;   // samples per half; 0 before createBuffers
    uint32_t inputs;        // active (buffered) inputs and outputs
    uint32_t outputs;
    char last_error[128];   // the message getErrorMessage gives, "" when none
};

// Counters of the stream run: each stored (release) by one thread at a time, which may load it
// back relaxed, and loaded (acquire) by readers, outside the seqlock. Each access is one, never
// two halves: on i686 GCC makes a lock-free 64-bit load or store a single x87 (or SSE) move,
// which also works on a read-only mapping, unlike a locked compare-exchange.
struct StreamCounters {
    std::atomic<uint64_t> switches;
    std::atomic<uint64_t> late_buffers;
};
static_assert(std::atomic<uint64_t>::is_always_lock_free, "the counters are read in place, without a lock");

// The notes word of a slot: what the owner adds to its status, outside the fields. The low
// 16 bits are flags; the callback thread's scheduling is one of the kStatusNoteScheduling
// values, and with kStatusNoteTimeCritical the high 16 bits hold the Windows error that kept
// the thread out of the audio task.
constexpr uint32_t kStatusNoteLogStopped = 1u << 0;  // the troubleshooting log stopped for good
constexpr uint32_t kStatusNoteSchedulingMask = 3u << 1;
constexpr uint32_t kStatusNoteProAudio = 1u << 1;    // the callback thread is in the Pro Audio task
constexpr uint32_t kStatusNoteTimeCritical = 2u << 1;  // it runs at time-critical priority instead
constexpr int kStatusNoteErrorShift = 16;
constexpr uint32_t kStatusNoteErrorMask = 0xFFFFu << kStatusNoteErrorShift;

// kStatusNoteTimeCritical with `error`; codes above 0xFFFF are kept as 0xFFFF.
constexpr uint32_t TimeCriticalNote(uint32_t error) {
    return kStatusNoteTimeCritical | (error > 0xFFFF ? 0xFFFFu : error) << kStatusNoteErrorShift;
}

// The host program's file name ("HOST.EXE"), as its module's path gives it; cut to fit.
void HostProgramName(char* name, size_t capacity);

struct StatusRecord;
struct StatusSection;

class StatusSlot {
public:
    StatusSlot();
    ~StatusSlot();  // Free()
    StatusSlot(const StatusSlot&) = delete;
    StatusSlot& operator=(const StatusSlot&) = delete;

    // Maps the session's status section (creating it when missing) and takes a slot, stamping
    // it with this process's id, creation time and the host program's file name; it shows
    // Loaded until the first Publish. Without a section or a free slot, Publish does nothing
    // and Counters() are private memory. A second Claim keeps the slot it has.
    void Claim();
    // Writes the fields whole. Safe from several threads at once: writers are serialised by a
    // lock held only for the copy.
    void Publish(const StatusFields& fields);
    // Why the last Claim got no slot, in words ("another program holds ..."); null when it got one.
    const char* Unavailable() const;
    // Replaces the slot's notes (kStatusNote* bits) under `mask` with those of `notes`, leaving
    // the others; nothing without a slot. Claim clears them.
    void SetNotes(uint32_t notes, uint32_t mask = ~0u);
    // Where the stream's counters live: in the slot, or in private memory without one. Never
    // null; what Claim gave stays valid until Free, which nothing may outrun.
    StreamCounters* Counters();
    // The slot goes (readers no longer see it); the section is unmapped. Idempotent.
    void Free();

private:
    HANDLE _mapping = nullptr;
    StatusSection* _section = nullptr;  // the mapped view, null without one
    StatusRecord* _record = nullptr;    // the claimed slot, null without one
    int64_t _tag = 0;                   // the claim's owner tag
    const char* _unavailable = nullptr;
    SRWLOCK _writing = SRWLOCK_INIT;
    StreamCounters _private = {0, 0};
};
