// The host tool against the test build of the driver: what it says when the driver refuses,
// Ctrl+C in the middle of a stream, and the measurements it writes.
#include <gtest/gtest.h>

#include <windows.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/kernel_protocol.h"
#include "sim/twhdsim.h"
#include "tests/support/driver_module.h"
#include "tests/support/host_program.h"
#include "tests/support/started_program.h"

namespace {

// Covers a refusal by the driver as well as a file that cannot be created.
constexpr long kFailedExit = 1;
// Lets a caller tell a stream cut short by Ctrl+C from a complete one (0) and from a failed one
// (1).
constexpr long kInterruptedExit = 3;
constexpr DWORD kWatchdogMs = 30000;

std::string TempPath(const char* name) {
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    return std::string(folder) + "asiohost-" + std::to_string(GetCurrentProcessId()) + "-" + name;
}

// Asks Windows for the text instead of spelling it out, so the comparison also holds on a system
// in another language. A code without a text leaves the zeroed buffer alone and gives an empty
// string.
std::string SystemText(DWORD code) {
    char text[512] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, sizeof text,
                   nullptr);
    // System messages end in a line break, which would spoil a search in the middle of the host's
    // output.
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

// Binary mode keeps the bytes and the length exact. A file that cannot be opened gives an empty
// vector, so callers check the size before they index.
std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The caller must make sure that four bytes exist at `at`; there is no check here. Copying avoids
// an unaligned read, and the machine's own little-endian order matches the WAV file's.
uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t value = 0;
    memcpy(&value, &bytes[at], 4);
    return value;
}

// The number after `label` in the host's summary, or -1.
long SummaryNumber(const std::string& out, const char* label) {
    // strtol skips the blanks after the label and stops at the first character that is not part of
    // the number. A label with no number after it gives 0, not -1.
    const size_t at = out.find(label);
    return at == std::string::npos ? -1 : strtol(out.c_str() + at + strlen(label), nullptr, 10);
}

// The rest of the line after `label`, or "<missing>".
std::string LineAfter(const std::string& out, const std::string& label) {
    const size_t at = out.find(label);
    if (at == std::string::npos) return "<missing>";
    const size_t from = at + label.size();
    // If no line break follows, find_first_of returns npos, and the oversized count makes substr
    // take everything to the end.
    return out.substr(from, out.find_first_of("\r\n", from) - from);
}

// Resets the simulator in the test's own process, where some tests open the driver directly to
// learn what the host, a separate process, should print.
class HostSession : public ::testing::Test {
protected:
    void SetUp() override { TwSimReset(); }
};

TEST_F(HostSession, NoCodecIsExplained) {
    const ProgramRun run = RunCaptured(HostOnTestDriver("--seconds 1"), {"TWHDSIM_PRESENT=0"}, kWatchdogMs);
    EXPECT_EQ(run.exit_code, kFailedExit);
    EXPECT_NE(run.out.find("ASIO init() failure: can't determine device path"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("no codec found"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Streaming"), std::string::npos) << run.out;
}

// The limits are read from the driver and not written down here. With limits of 64 and 2048, say,
// the host would be given 63 and 2049, and both refusals would have to quote "takes 64 to 2048".
TEST_F(HostSession, RefusedBufferSizeShowsTheDriversRange) {
    DriverPtr driver = CreateInitializedDriver();
    ASSERT_TRUE(driver);
    long minimum = 0, maximum = 0, preferred = 0, granularity = 0;
    ASSERT_EQ(driver->getBufferSize(&minimum, &maximum, &preferred, &granularity), ASE_OK);
    for (long size : {minimum - 1, maximum + 1}) {
        const ProgramRun run = RunCaptured(HostOnTestDriver("--buffer " + std::to_string(size)), {}, kWatchdogMs);
        EXPECT_EQ(run.exit_code, kFailedExit) << size;
        const std::string range = "takes " + std::to_string(minimum) + " to " + std::to_string(maximum) +
                                  " samples per half";
        EXPECT_NE(run.out.find("createBuffers failed"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(range), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("preferred " + std::to_string(preferred)), std::string::npos) << run.out;
    }
}

TEST_F(HostSession, RefusedRateShowsTheAcceptedRates) {
    DriverPtr driver = CreateInitializedDriver();
    ASSERT_TRUE(driver);
    // Each rate is added with a space before it, in the order of kPcmRates. That matches the rest
    // of the host's line after the colon, so the comparison at the end checks the order and that
    // no rate is missing or extra.
    std::string accepted;
    // Zero stands for "none found yet"; the loop keeps the first refused rate only.
    double refused = 0;
    for (uint32_t rate : kPcmRates) {
        if (driver->canSampleRate(rate) == ASE_OK) accepted += " " + std::to_string(rate);
        else if (!refused) refused = rate;
    }
    ASSERT_NE(refused, 0) << "the default codec takes every rate";
    // The cast to long keeps the decimals out: to_string of a double would add ".000000" to the
    // argument.
    const ProgramRun run =
        RunCaptured(HostOnTestDriver("--rate " + std::to_string(static_cast<long>(refused))), {}, kWatchdogMs);
    EXPECT_EQ(run.exit_code, kFailedExit);
    EXPECT_EQ(LineAfter(run.out, "--rate takes one of the rates the driver accepts:"), accepted) << run.out;
}

// The missing part is the folder, not the file, which is why Windows answers with
// ERROR_PATH_NOT_FOUND.
TEST_F(HostSession, UnwritableCaptureFailsWithTheSystemsReason) {
    const std::string path = TempPath("no-such-folder\\capture.wav");
    const ProgramRun run = RunCaptured(HostOnTestDriver("--seconds 1 --wav \"" + path + "\""), {}, kWatchdogMs);
    EXPECT_EQ(run.exit_code, kFailedExit);
    EXPECT_NE(run.out.find("cannot create " + path + ": " + SystemText(ERROR_PATH_NOT_FOUND)), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("--wav"), std::string::npos) << run.out;
    EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

// If the first value won, the host would stream for 30 seconds, as long as the whole watchdog
// time. The "0.3 s" in the output shows which one counted.
TEST_F(HostSession, LaterOptionOverridesTheEarlierOne) {
    const std::string wav = TempPath("override.wav");
    const ProgramRun run =
        RunCaptured(HostOnTestDriver("--seconds 30 --wav \"" + wav + "\" --seconds 0.3"), {}, kWatchdogMs);
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_NE(run.out.find("Streaming 0.3 s"), std::string::npos) << run.out;
    DeleteFileA(wav.c_str());
}

// Ctrl+C reaches the processes of a console. The host gets a console of its own, and the test
// joins it for the moment it takes to press Ctrl+C there, ignoring the event itself.
class ConsoleOf {
public:
    // A process can be attached to one console only, so it must leave its own before joining the
    // host's. Ctrl+C is ignored before any is sent, since the event reaches this process too.
    // Child processes inherit that setting, so the host has to be started before this object
    // exists.
    explicit ConsoleOf(DWORD process) {
        FreeConsole();
        _attached = AttachConsole(process);
        SetConsoleCtrlHandler(nullptr, TRUE);
    }
    // Leaves the host's console before Ctrl+C is handled again, so that a late event there cannot
    // end the test.
    ~ConsoleOf() {
        FreeConsole();
        SetConsoleCtrlHandler(nullptr, FALSE);
    }
    // Group 0 means every process on the current console. If attaching failed, nothing is sent.
    bool PressCtrlC() const { return _attached && GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0); }

private:
    bool _attached;
};

// A capture's header against its own length: the sizes that Close writes.
void ExpectCompleteWav(const std::vector<uint8_t>& bytes) {
    ASSERT_GT(bytes.size(), 80u);
    EXPECT_EQ(Le32(bytes, 4), bytes.size() - 8) << "RIFF size";
    EXPECT_EQ(Le32(bytes, 76), bytes.size() - 80) << "data size";
    const uint32_t block = Le32(bytes, 32) & 0xFFFF;
    ASSERT_GT(block, 0u);
    EXPECT_EQ(std::string(bytes.begin() + 60, bytes.begin() + 64), "fact");
    EXPECT_EQ(Le32(bytes, 68), (bytes.size() - 80) / block) << "frames in the fact chunk";
    EXPECT_EQ(std::string(bytes.begin() + 72, bytes.begin() + 76), "data");
}

// Real-time pacing, and switches as fast as the machine runs: either way Ctrl+C ends a long
// session, the watchdog's limit being far below its length.
TEST_F(HostSession, CtrlCStopsDisposesClosesTheCaptureAndSummarizes) {
    for (const char* pacing : {"TWHDSIM_PACING=realtime", "TWHDSIM_PACING=fast"}) {
        SCOPED_TRACE(pacing);
        const std::string wav = TempPath("interrupted.wav");
        StartedProgram host(HostOnTestDriver("--seconds 600 --wav \"" + wav + "\""), {pacing}, CREATE_NEW_CONSOLE);
        ASSERT_TRUE(host.started());
        // The live line of the stream's second second: something is recorded by then.
        ASSERT_TRUE(host.WaitForOutput("  1.0", kWatchdogMs)) << host.Output();
        {
            ConsoleOf console(host.id());
            ASSERT_TRUE(console.PressCtrlC()) << GetLastError();
        }
        const long code = host.Wait(kWatchdogMs);
        const std::string out = host.Output();
        ASSERT_EQ(code, kInterruptedExit) << out;
        EXPECT_NE(out.find("interrupted after"), std::string::npos) << out;
        EXPECT_NE(out.find("Summary"), std::string::npos) << out;
        EXPECT_NE(out.find("result            INTERRUPTED"), std::string::npos) << out;
        const std::vector<uint8_t> bytes = ReadFileBytes(wav);
        ExpectCompleteWav(bytes);
        EXPECT_GT(bytes.size(), 80u) << "nothing was recorded before the interrupt";
        DeleteFileA(wav.c_str());
    }
}

std::string Utf8(const std::wstring& text) {
    std::string utf8(static_cast<size_t>(WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr)),
                     '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &utf8[0], static_cast<int>(utf8.size()), nullptr, nullptr);
    utf8.pop_back();
    return utf8;
}

std::vector<uint8_t> ReadWideFile(const std::wstring& path) {
    std::vector<uint8_t> bytes;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    bytes.resize(GetFileSize(file, nullptr));
    DWORD read = 0;
    if (!ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr)) read = 0;
    bytes.resize(read);
    CloseHandle(file);
    return bytes;
}

// A user's folder whose name the ANSI code page cannot hold (Cyrillic on a Western system),
// under the prefix's temporary folder: the host takes the paths from its command line, writes
// its files there, and names them in full.
TEST_F(HostSession, PathsBeyondTheCodePageAreWrittenAndNamed) {
    wchar_t temp[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    const std::wstring folder =
        std::wstring(temp) + L"asiohost-" + std::to_wstring(GetCurrentProcessId()) + L"-\u041f\u0430\u043f\u043a\u0430";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << GetLastError();
    const std::wstring wav = folder + L"\\\u0437\u0430\u043f\u0438\u0441\u044c.wav";
    const std::wstring csv = folder + L"\\\u0442\u0430\u0431\u043b\u0438\u0446\u0430.csv";
    const std::wstring svg = folder + L"\\\u043a\u0430\u0440\u0442\u0438\u043d\u0430.svg";
    const std::string files = "--wav \"" + Utf8(wav) + "\" --csv \"" + Utf8(csv) + "\" --svg \"" + Utf8(svg) + "\"";
    const ProgramRun run = RunCaptured(HostOnTestDriver("--seconds 0.5 " + files), {}, kWatchdogMs);
    EXPECT_EQ(run.exit_code, 0) << run.out;
    const std::vector<uint8_t> capture = ReadWideFile(wav);
    ExpectCompleteWav(capture);
    const std::vector<uint8_t> switches = ReadWideFile(csv), picture = ReadWideFile(svg);
    EXPECT_EQ(std::string(switches.begin(), switches.end()).find("switch,"), 0u);
    EXPECT_NE(std::string(picture.begin(), picture.end()).find("</svg>"), std::string::npos);
    for (const std::wstring& path : {wav, csv, svg}) {
        EXPECT_NE(run.out.find(Utf8(path)), std::string::npos) << Utf8(path) << " not named in: " << run.out;
        DeleteFileW(path.c_str());
    }
    EXPECT_TRUE(RemoveDirectoryW(folder.c_str())) << "a file left behind: " << GetLastError();
}

// Switches as fast as the machine runs: the session still ends after its wall-clock seconds
// (the watchdog's limit is far below what the stream would take at that pace), the capture
// holds no more than those seconds, and the summary says why it failed.
TEST_F(HostSession, FastPacingStaysWithinItsSecondsAndTheirCapture) {
    const std::string wav = TempPath("fast.wav");
    const ProgramRun run =
        RunCaptured(HostOnTestDriver("--seconds 2 --wav \"" + wav + "\""), {"TWHDSIM_PACING=fast"}, kWatchdogMs);
    EXPECT_EQ(run.exit_code, kFailedExit) << run.out;
    EXPECT_NE(run.out.find("faster than real time"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("result            FAILED"), std::string::npos) << run.out;
    const std::vector<uint8_t> bytes = ReadFileBytes(wav);
    ExpectCompleteWav(bytes);
    const uint32_t block = Le32(bytes, 32) & 0xFFFF;
    EXPECT_LE(bytes.size() - 80, uint64_t{2} * Le32(bytes, 24) * block) << "more than 2 s of capture";
    DeleteFileA(wav.c_str());
}

// The number just before `label` in the host's summary, or -1.
long NumberBefore(const std::string& out, const char* label) {
    const size_t at = out.find(label);
    if (at == std::string::npos) return -1;
    const size_t from = out.find_last_not_of("0123456789", at - 1) + 1;
    return from < at ? strtol(out.c_str() + from, nullptr, 10) : -1;
}

struct SummaryCase {
    std::vector<std::string> environment;
    const char* arguments;
    std::vector<const char*> said;      // lines the summary holds
    std::vector<const char*> not_said;  // and what it must not say
};

// The summary's numbers agree with one another: every switch of the driver's thread measured
// (one interval fewer), a capture as long as the stream's time, a short session as long as
// asked, and a loopback that could not be told not called a mismatch.
TEST_F(HostSession, SummaryCountsAgree) {
    const SummaryCase cases[] = {
        {{}, "--seconds 0.5", {"Streaming 0.5 s:", "result            OK"}, {"MISMATCH", "not checked"}},
        {{"TWHDSIM_PACING=fast"},
         "--seconds 1",
         {"faster than real time", "of the stream, which ran ahead of the wall clock", "in 0 <- out 0: matches"},
         {"MISMATCH", "dropped"}},
        {{"TWHDSIM_PACING=manual"},
         "--seconds 0.3",
         {"in 0 <- out 0: not checked (2 halves recorded: too few to tell the delay)", "never switched"},
         {"MISMATCH"}},
        {{}, "--seconds 0.01", {"Streaming 0.01 s:", "--seconds ends before its first switch"}, {"MISMATCH"}},
    };
    for (const SummaryCase& c : cases) {
        SCOPED_TRACE(c.arguments + (c.environment.empty() ? std::string() : " " + c.environment[0]));
        const std::string wav = TempPath("summary.wav");
        const ProgramRun run =
            RunCaptured(HostOnTestDriver(std::string(c.arguments) + " --wav \"" + wav + "\""), c.environment,
                        kWatchdogMs);
        for (const char* said : c.said) EXPECT_NE(run.out.find(said), std::string::npos) << said << ": " << run.out;
        for (const char* not_said : c.not_said)
            EXPECT_EQ(run.out.find(not_said), std::string::npos) << not_said << ": " << run.out;
        const long driver_switches = NumberBefore(run.out, " from the driver's thread)");
        if (driver_switches > 2) {
            EXPECT_EQ(NumberBefore(run.out, " intervals)"), driver_switches - 1) << run.out;
        }
        // The capture's length in the summary is what the file holds.
        const std::vector<uint8_t> bytes = ReadFileBytes(wav);
        ASSERT_GE(bytes.size(), 80u) << run.out;
        const double seconds = static_cast<double>(Le32(bytes, 68)) / Le32(bytes, 24);
        char length[32];
        snprintf(length, sizeof length, "Hz, %.2f s", seconds);
        EXPECT_NE(run.out.find(length), std::string::npos) << length << ": " << run.out;
        DeleteFileA(wav.c_str());
    }
}

TEST_F(HostSession, CsvHoldsEverySwitchWithItsPositionAndStamp) {
    DriverPtr driver = CreateInitializedDriver();
    ASSERT_TRUE(driver);
    long preferred = 0;
    // Relies on the driver accepting null for the values that are not wanted.
    ASSERT_EQ(driver->getBufferSize(nullptr, nullptr, &preferred, nullptr), ASE_OK);
    driver.reset();
    const std::string csv = TempPath("switches.csv");
    const std::string wav = TempPath("switches.wav");
    const ProgramRun run =
        RunCaptured(HostOnTestDriver("--seconds 0.5 --wav \"" + wav + "\" --csv \"" + csv + "\""), {}, kWatchdogMs);
    ASSERT_EQ(run.exit_code, 0) << run.out;
    const long switches = SummaryNumber(run.out, "buffer switches   ");
    // More than the two priming calls, so that at least one row comes from the running stream.
    ASSERT_GT(switches, 2) << run.out;

    std::ifstream file(csv);
    std::string line;
    ASSERT_TRUE(std::getline(file, line));
    EXPECT_EQ(line, "switch,sample_position,time_stamp_ns,arrival_ms,interval_ms,slack_ms");
    long rows = 0;
    unsigned long long last_stamp = 0;
    double last_arrival = -1;
    while (std::getline(file, line)) {
        unsigned number = 0;
        unsigned long long position = 0, stamp = 0;
        double arrival = 0;
        // Reads only the four fields that every row fills. The interval and the slack can be
        // empty, which sscanf could not convert.
        ASSERT_EQ(sscanf(line.c_str(), "%u,%llu,%llu,%lf,", &number, &position, &stamp, &arrival), 4) << line;
        EXPECT_EQ(number, static_cast<unsigned>(rows)) << line;
        // Positions count from the first priming call in steps of one half: with a preferred size
        // of 512, row 3 stands at 1536.
        EXPECT_EQ(position, static_cast<unsigned long long>(rows) * preferred) << line;
        EXPECT_GE(stamp, last_stamp) << line;
        EXPECT_GE(arrival, last_arrival) << line;
        // The two priming calls come before the stream runs: no interval and no deadline.
        const size_t commas = std::count(line.begin(), line.end(), ',');
        EXPECT_EQ(commas, 5u) << line;
        const bool priming = rows < 2;
        // A priming row ends in ",," as both last fields are empty. The first row after them has
        // no interval either, but it does have a slack, so it ends in a digit and must not match.
        EXPECT_EQ(line.substr(line.size() - 2) == ",,", priming) << line;
        last_stamp = stamp;
        last_arrival = arrival;
        ++rows;
    }
    // The summary counts the priming calls too, so the rows must match it without any adjustment.
    EXPECT_EQ(rows, switches);
    DeleteFileA(csv.c_str());
    DeleteFileA(wav.c_str());
}

}  // namespace

namespace {

struct LatencyCase {
    const char* arguments;
    std::vector<std::string> environment;
    const char* line;  // the "Latencies" line for the buffers made
};

// The latencies are those of the buffers made, printed once createBuffers has made them.
TEST_F(HostSession, LatenciesAreThoseOfTheBuffersMade) {
    const LatencyCase cases[] = {
        {"--rate 48000", {}, "Latencies    input 2400, output 2400 samples"},
        {"--dsd", {}, "Latencies    input 141120, output 141120 samples"},
        {"", {"TWHDSIM_OUTPUTS=0"}, "Latencies    input 2205 samples; no output buffers"},
        {"--buffer 512", {"TWHDSIM_INPUTS=0"}, "Latencies    output 512 samples; no input buffers"},
    };
    for (const LatencyCase& c : cases) {
        SCOPED_TRACE(c.arguments);
        const std::string wav = TempPath("latencies.wav");
        const ProgramRun run =
            RunCaptured(HostOnTestDriver(std::string("--seconds 0.3 --wav \"") + wav + "\" " + c.arguments),
                        c.environment, kWatchdogMs);
        EXPECT_EQ(run.exit_code, 0) << run.out;
        const size_t line = run.out.find(c.line);
        ASSERT_NE(line, std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("Latencies"), line) << "a latency line before the buffers: " << run.out;
        EXPECT_LT(line, run.out.find("Streaming")) << run.out;
        DeleteFileA(wav.c_str());
    }
}

TEST_F(HostSession, NoUsableRateIsSaidAndNothingStreams) {
    const ProgramRun run = RunCaptured(HostOnTestDriver("--seconds 1"), {"TWHDSIM_RATE_MASK=0"}, kWatchdogMs);
    EXPECT_EQ(run.exit_code, kFailedExit);
    EXPECT_NE(run.out.find("the codec offers no usable sample rate"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("TWHDSIM_RATE_MASK=0"), std::string::npos) << run.out;
    for (const char* advice : {"createBuffers", "--buffer", "Streaming"})
        EXPECT_EQ(run.out.find(advice), std::string::npos) << advice << ": " << run.out;
}

// The WAV format's 4 GiB follow from the channels and the rate, known once the driver is open;
// more seconds than fit are still a bad command line.
TEST_F(HostSession, MoreSecondsThanAWavFileHoldsAreABadCommandLine) {
    const ProgramRun run = RunCaptured(HostOnTestDriver("--seconds 600 --rate 192000"), {"TWHDSIM_INPUTS=32"},
                                       kWatchdogMs);
    EXPECT_EQ(run.exit_code, 2) << run.out;
    const std::string refusal =
        "asiohost: --seconds 600 with 32 inputs at 192000 Hz: not accepted; a WAV file holds at most 174 s of that "
        "(4 GiB)";
    const size_t at = run.err.find(refusal);
    ASSERT_NE(at, std::string::npos) << run.err;
    EXPECT_NE(std::string("\r\n").find(run.err[at + refusal.size()]), std::string::npos) << "the line goes on";
    EXPECT_EQ(run.out.find("Streaming"), std::string::npos) << run.out;
}

// Into a pipe the live line is a line of its own per update, never rewritten in place; one
// channel is one, and every file written is named by its full path.
TEST_F(HostSession, ALogOfTheRunReadsAsLines) {
    const std::string wav = TempPath("log.wav"), csv = TempPath("log.csv"), svg = TempPath("log.svg");
    const ProgramRun run = RunCaptured(
        HostOnTestDriver("--seconds 1.5 --channels 1 --wav \"" + wav + "\" --csv \"" + csv + "\" --svg \"" + svg + "\""),
        {}, kWatchdogMs);
    ASSERT_EQ(run.exit_code, 0) << run.out;
    for (size_t at = run.out.find('\r'); at != std::string::npos; at = run.out.find('\r', at + 1))
        ASSERT_EQ(run.out[at + 1], '\n') << "a line rewritten in place: " << run.out;
    EXPECT_NE(run.out.find("   0.1"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("   1.0"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("1 input, 1 output,"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("1 channel, 32-bit"), std::string::npos) << run.out;
    for (const std::string& path : {wav, csv, svg}) EXPECT_NE(run.out.find(path), std::string::npos) << path;
    for (const std::string& path : {wav, csv, svg}) DeleteFileA(path.c_str());
}

}  // namespace
