#include "status/status_text.h"

#include <cstdio>

#include "common/value_names.h"

namespace {

constexpr ValueName<StatusState> kStateWords[] = {
    {StatusState::Loaded, "loaded"},   {StatusState::Initialised, "initialised"}, {StatusState::Prepared, "prepared"},
    {StatusState::Running, "running"}, {StatusState::Suspended, "suspended"},
};

const char* StateWord(StatusState state) { return NameOf(kStateWords, state, "in an unknown state"); }

bool HasBuffers(StatusState state) {
    return state == StatusState::Prepared || state == StatusState::Running || state == StatusState::Suspended;
}

std::string BuffersPart(const StatusEntry& entry) {
    const StatusFields& fields = entry.fields;
    char text[160];
    char length[32] = "";
    if (fields.sample_rate != 0)
        snprintf(length, sizeof length, " (%.2f ms)", 1000.0 * fields.buffer_size / fields.sample_rate);
    snprintf(text, sizeof text, " at %u Hz%s, %u samples%s, %u in / %u out, %llu late buffer%s",
             static_cast<unsigned>(fields.sample_rate), fields.dsd ? " DSD" : "",
             static_cast<unsigned>(fields.buffer_size), length, static_cast<unsigned>(fields.inputs),
             static_cast<unsigned>(fields.outputs), static_cast<unsigned long long>(entry.late_buffers),
             entry.late_buffers == 1 ? "" : "s");
    return text;
}

// How the callback thread is scheduled, as a clause; empty when the driver has not said.
std::string SchedulingPart(uint32_t notes) {
    switch (notes & kStatusNoteSchedulingMask) {
    case kStatusNoteProAudio: return "; Pro Audio task";
    case kStatusNoteTimeCritical:
        return "; time-critical priority, the audio task unavailable: error " +
               std::to_string(notes >> kStatusNoteErrorShift);
    }
    return "";
}

}  // namespace

std::string StatusLine(const StatusEntry& entry) {
    std::string line = "In use by " + entry.host + " (" + std::to_string(entry.pid) + "): " +
                       StateWord(entry.fields.state);
    if (HasBuffers(entry.fields.state)) line += BuffersPart(entry);
    const bool streaming = entry.fields.state == StatusState::Running || entry.fields.state == StatusState::Suspended;
    // The thread's scheduling is the one of a stream: a stopped stream's may be stale.
    if (streaming) line += SchedulingPart(entry.notes);
    if (entry.notes & kStatusNoteLogStopped) line += "; the troubleshooting log stopped";
    // A stream that runs is the answer to whatever failed before it; otherwise the last failure
    // says why the host got no further.
    if (!streaming && entry.fields.last_error[0] != '\0')
        line += std::string(" - last error: ") + entry.fields.last_error;
    return line;
}

std::string UnavailableLine(const char* reason) { return std::string("the live status is not available: ") + reason; }
