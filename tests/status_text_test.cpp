// A driver object's live status in words, as the control panel and asiohost --status show it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "status/status_section.h"
#include "status/status_text.h"

namespace {

// One row of the table: what the test puts into a StatusEntry and the exact line StatusLine must
// give back. The host name, process id and switch count are the same for each row, so the test
// sets them itself.
struct Case {
    StatusState state;
    // The test also derives the DSD flag from this: 2822400 sets it, and any other rate leaves it
    // clear.
    uint32_t rate;
    uint32_t buffer;
    uint32_t inputs;
    uint32_t outputs;
    // Kept at 64 bits because one row uses 12345678901, which a 32-bit count could not hold.
    uint64_t late;
    uint32_t notes;
    const char* error;
    const char* line;
};

// The milliseconds are the buffer over the rate: 128 / 48000 gives 2.67 ms and 8192 / 2822400
// gives 2.90 ms. The Loaded and Initialised rows carry a rate, and one of them 5 late buffers,
// that must not show in the line. A count of exactly 1 reads "1 late buffer"; 0 and 2 take the
// plural. 0x12345 is 74565, and the line must show it capped at 65535.
const Case kCases[] = {
    {StatusState::Running, 48000, 128, 2, 8, 0, 0, "",
     "In use by HOST.EXE (1234): running at 48000 Hz, 128 samples (2.67 ms), 2 in / 8 out, 0 late buffers"},
    {StatusState::Loaded, 44100, 0, 0, 0, 0, 0, "", "In use by HOST.EXE (1234): loaded"},
    {StatusState::Initialised, 44100, 0, 0, 0, 5, 0, "", "In use by HOST.EXE (1234): initialised"},
    {StatusState::Prepared, 44100, 441, 1, 0, 0, 0, "",
     "In use by HOST.EXE (1234): prepared at 44100 Hz, 441 samples (10.00 ms), 1 in / 0 out, 0 late buffers"},
    {StatusState::Running, 96000, 64, 2, 2, 1, 0, "",
     "In use by HOST.EXE (1234): running at 96000 Hz, 64 samples (0.67 ms), 2 in / 2 out, 1 late buffer"},
    {StatusState::Suspended, 192000, 2048, 2, 8, 12345678901ull, 0, "",
     "In use by HOST.EXE (1234): suspended at 192000 Hz, 2048 samples (10.67 ms), 2 in / 8 out, 12345678901 late "
     "buffers"},
    {StatusState::Running, 2822400, 8192, 2, 8, 2, 0, "",
     "In use by HOST.EXE (1234): running at 2822400 Hz DSD, 8192 samples (2.90 ms), 2 in / 8 out, 2 late buffers"},
    {StatusState::Initialised, 44100, 0, 0, 0, 0, 0, "can't determine device path",
     "In use by HOST.EXE (1234): initialised - last error: can't determine device path"},
    {StatusState::Prepared, 48000, 256, 2, 8, 3, 0, "ASIO start() failure: kernel driver refused to start",
     "In use by HOST.EXE (1234): prepared at 48000 Hz, 256 samples (5.33 ms), 2 in / 8 out, 3 late buffers - last "
     "error: ASIO start() failure: kernel driver refused to start"},
    // A stream that runs is past whatever failed before (a host's outputReady question, say).
    {StatusState::Running, 48000, 256, 2, 8, 0, 0, "ASIO outputReady() failure: this method is meaningless in the Windows environment",
     "In use by HOST.EXE (1234): running at 48000 Hz, 256 samples (5.33 ms), 2 in / 8 out, 0 late buffers"},
    // The callback thread's scheduling, while a stream runs or is suspended only.
    {StatusState::Running, 48000, 128, 2, 8, 0, kStatusNoteProAudio, "",
     "In use by HOST.EXE (1234): running at 48000 Hz, 128 samples (2.67 ms), 2 in / 8 out, 0 late buffers; Pro "
     "Audio task"},
    {StatusState::Running, 44100, 441, 2, 2, 1, TimeCriticalNote(1552), "",
     "In use by HOST.EXE (1234): running at 44100 Hz, 441 samples (10.00 ms), 2 in / 2 out, 1 late buffer; "
     "time-critical priority, the audio task unavailable: error 1552"},
    {StatusState::Suspended, 44100, 441, 2, 2, 0, TimeCriticalNote(0x12345), "",
     "In use by HOST.EXE (1234): suspended at 44100 Hz, 441 samples (10.00 ms), 2 in / 2 out, 0 late buffers; "
     "time-critical priority, the audio task unavailable: error 65535"},
    {StatusState::Prepared, 44100, 441, 2, 2, 0, kStatusNoteProAudio, "",
     "In use by HOST.EXE (1234): prepared at 44100 Hz, 441 samples (10.00 ms), 2 in / 2 out, 0 late buffers"},
    // The log's stop, in any state, before the last error.
    {StatusState::Running, 48000, 128, 2, 8, 0, kStatusNoteProAudio | kStatusNoteLogStopped, "",
     "In use by HOST.EXE (1234): running at 48000 Hz, 128 samples (2.67 ms), 2 in / 8 out, 0 late buffers; Pro "
     "Audio task; the troubleshooting log stopped"},
    {StatusState::Initialised, 44100, 0, 0, 0, 0, kStatusNoteLogStopped | kStatusNoteProAudio,
     "ASIO start() failure: not prepared",
     "In use by HOST.EXE (1234): initialised; the troubleshooting log stopped - last error: ASIO start() failure: "
     "not prepared"},
};

// Each row goes through StatusLine on a fresh zeroed entry, so that no value of one row can reach
// the next.
TEST(StatusLine, SaysTheStateAndOnceBuffersExistTheirShape) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.line);
        StatusEntry entry = {};
        entry.pid = 1234;
        entry.host = "HOST.EXE";
        entry.fields.state = c.state;
        entry.fields.sample_rate = c.rate;
        entry.fields.dsd = c.rate == 2822400;
        entry.fields.buffer_size = c.buffer;
        entry.fields.inputs = c.inputs;
        entry.fields.outputs = c.outputs;
        // Passing the text through "%s" keeps a percent sign in a message from being read as a
        // conversion; a message longer than the field is cut and still ends with a null.
        snprintf(entry.fields.last_error, sizeof entry.fields.last_error, "%s", c.error);
        // No expected line contains this 99, so a line that began to print the switch count would
        // fail.
        entry.switches = 99;
        entry.late_buffers = c.late;
        entry.notes = c.notes;
        EXPECT_EQ(StatusLine(entry), c.line);
    }
    // EXPECT_STREQ compares the characters, where EXPECT_EQ would compare two addresses.
    EXPECT_STREQ(kNotInUse, "Not in use");
}

// UnavailableLine must put the same opening before each of the three reasons; the expected lines
// also fix the section's name and the slot count of 32.
TEST(StatusLine, SaysWhyTheStatusIsNotAvailable) {
    const struct {
        const char* reason;
        const char* line;
    } cases[] = {
        {kStatusHeld, "the live status is not available: another program holds Local\\AsioTwHd.Status.1"},
        {kStatusFull, "the live status is not available: all 32 of its slots are held by running programs"},
        {kStatusRefused, "the live status is not available: Windows would not make Local\\AsioTwHd.Status.1"},
    };
    for (const auto& c : cases) EXPECT_EQ(UnavailableLine(c.reason), c.line);
}

}  // namespace
