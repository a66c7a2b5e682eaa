// asiohost: a console ASIO host. It lists the installed ASIO drivers, opens one as a host does
// (or a module given with --dll), shows what the driver offers, streams a tone with live
// progress while it records the inputs, and ends with a summary of what it measured.
#include <windows.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/kernel_protocol.h"
#include "host/counted.h"
#include "host/driver_list.h"
#include "host/driver_open.h"
#include "host/driver_report.h"
#include "host/interrupt.h"
#include "host/options.h"
#include "host/output.h"
#include "host/panel_location.h"
#include "host/sim_probe.h"
#include "host/status_report.h"
#include "host/stream_session.h"
#include "host/trace_echo.h"
#include "host/utf8.h"
#include "host/wav_writer.h"
#include "version.h"

namespace {

// Initialize searches the driver's error message for this text to tell a missing device from other
// init failures, so the hint about the codec appears only while the driver's wording contains it.
constexpr char kNoDevicePath[] = "can't determine device path";

// PrintUsage describes these values in words, and scripts may test them, so a changed number has
// to change there too.
enum ExitCode { kExitOk = 0, kExitFailed = 1, kExitUsage = 2, kExitInterrupted = 3 };

// An input of -1 addresses all inputs at once, and the pan is the middle of 0 to 0x7FFFFFFF.
// ASIO's future call reports success as ASE_SUCCESS, not ASE_OK, so comparing with ASE_OK would
// take a success for a failure.
bool SwitchMonitoring(IASIO* driver, bool on) {
    ASIOInputMonitor monitor = {-1, 0, 0x20000000, on ? ASIOTrue : ASIOFalse, 0x3FFFFFFF};
    const bool done = driver->future(kAsioSetInputMonitor, &monitor) == ASE_SUCCESS;
    Print("%-13s%s\n", "Monitoring", done ? (on ? "switched on" : "switched off") : "could not be switched");
    return done;
}

// init returns an ASIOBool, so it is compared with ASIOTrue; the reason for a failure has to be
// fetched from the driver separately.
bool Initialize(IASIO* driver) {
    if (driver->init(nullptr) == ASIOTrue) return true;
    const char* message = DriverError(driver);
    Print("init failed: %s\n", message);
    if (strstr(message, kNoDevicePath)) {
        Print("  no codec found: the driver found no device of the codec's kernel driver on this machine\n");
        if (SimulatedCodecLoaded()) Print("  (the simulated codec has none when TWHDSIM_PRESENT=0 is set)\n");
    }
    return false;
}

// A codec without a rate the driver accepts cannot stream at all: no buffer size would help.
bool HasUsableRate(IASIO* driver) {
    if (AcceptedRates(driver) != kNoRates) return true;
    Print("the codec offers no usable sample rate: the driver accepts none of 8000 to 384000 Hz, nor 2822400 Hz "
          "for DSD, so nothing can stream\n");
    if (SimulatedCodecLoaded()) Print("  (the simulated codec offers none when TWHDSIM_RATE_MASK=0 is set)\n");
    return false;
}

// The format is switched before the rate is set, because 2822400 Hz belongs to the DSD format.
// Without --dsd the format is left as the driver has it.
bool ChooseFormat(IASIO* driver, const Options& options) {
    if (options.dsd) {
        ASIOIoFormat format = {};
        format.FormatType = kASIODSDFormat;
        if (driver->future(kAsioSetIoFormat, &format) != ASE_SUCCESS) {
            Print("switching to DSD failed: %s\n", DriverError(driver));
            Print("  the driver streams PCM only here; leave out --dsd\n");
            return false;
        }
    }
    // An explicit --rate wins, --dsd alone gives kDsdRate, and neither gives 0, which skips
    // setSampleRate and keeps the driver's current rate.
    const double rate = options.rate ? options.rate : options.dsd ? kDsdRate : 0;
    if (rate && driver->setSampleRate(rate) != ASE_OK) {
        Print("setSampleRate(%.0f) failed: %s\n", rate, DriverError(driver));
        Print("  --rate takes one of the rates the driver accepts:%s\n", AcceptedRates(driver).c_str());
        return false;
    }
    return true;
}

// Turns the options and the driver's answers into the plan for RunStream. It runs after
// ChooseFormat, so the rate read back here is the one now in force, whether it was set or left
// alone.
StreamResult Stream(IASIO* driver, const Options& options) {
    StreamPlan plan;
    long inputs = 0, outputs = 0, preferred = 0;
    driver->getChannels(&inputs, &outputs);
    driver->getBufferSize(nullptr, nullptr, &preferred, nullptr);
    driver->getSampleRate(&plan.rate);
    // The request is cut to what the driver has: with 2 inputs, --channels 8 gives 2, --channels 0
    // gives none, and the default of -1 gives both. Outputs are limited on their own, so the two
    // counts can differ.
    plan.inputs = options.channels < 0 || options.channels > inputs ? inputs : options.channels;
    plan.outputs = options.channels < 0 || options.channels > outputs ? outputs : options.channels;
    plan.buffer_size = options.buffer ? options.buffer : preferred;
    plan.dsd = options.dsd;
    plan.seconds = options.seconds;
    plan.wav = options.wav;
    plan.csv = options.csv;
    plan.svg = options.svg;
    char name[128] = {};
    driver->getDriverName(name);
    plan.driver_name = name;
    // Without inputs there is nothing to record, so the limit is lifted; DSD is exempt below
    // because its session writes no WAV file. Otherwise the whole recording must fit before
    // streaming begins: 3 s at 48000 Hz asks for 144000 frames, compared with what the file can
    // hold at this number of inputs.
    const uint64_t most = plan.inputs > 0 ? WavWriter::MaxFrames(static_cast<int>(plan.inputs)) : UINT64_MAX;
    if (!plan.dsd && CaptureFrameLimit(plan.seconds, plan.rate) > most) {
        PrintError("asiohost: --seconds %g with %s at %.0f Hz: not accepted; a WAV file holds at most %.0f s of "
                   "that (4 GiB)\n",
                   plan.seconds, Counted(plan.inputs, "input").c_str(), plan.rate,
                   std::floor(static_cast<double>(most) / plan.rate));
        // Run turns this result into exit code 2, as for an option that ParseOptions rejects,
        // since only here are the rate and the number of inputs known.
        return StreamResult::kBadCommandLine;
    }
    return RunStream(driver, plan);
}

// Everything between opening the driver and releasing it.
StreamResult RunDriver(IASIO* driver, const Options& options) {
    if (options.panel) {
        // The control panel works before init too, so that a host can offer it for a driver
        // that has no device.
        const ASIOError result = driver->controlPanel();
        if (result == ASE_OK) {
            Print("Control panel started\n");
            return StreamResult::kOk;
        }
        Print("controlPanel failed (%ld): %s\n", result, DriverError(driver));
        Print("  the driver starts %s, the program the setup program installs\n", DriverPanelProgram().c_str());
        return StreamResult::kFailed;
    }
    // The order matters: init has to succeed before the driver is asked for rates or formats, and
    // the report comes last so that it shows the driver in the chosen format. The first step that
    // fails keeps the later ones from running.
    if (!Initialize(driver) || !HasUsableRate(driver) || !ChooseFormat(driver, options) || !PrintDriverReport(driver))
        return StreamResult::kFailed;
    // A value of -1 means that --monitor was not given, and the driver's monitoring then stays as
    // it is.
    if (options.monitor >= 0 && !SwitchMonitoring(driver, options.monitor == 1)) return StreamResult::kFailed;
    return Stream(driver, options);
}

// Carries out one command and maps its outcome to an exit code. Unregistering and listing return
// before a driver is opened.
int Run(const Options& options) {
    std::unique_ptr<TraceEcho> trace;
    // Made before the driver is opened and destroyed after it is released, so that its lifetime
    // spans the driver's.
    if (options.trace) trace.reset(new TraceEcho());
    std::string error;
    if (options.unregister) {
        const bool done = UnregisterDriverModule(options.driver, &error);
        if (!done) Print("unregister failed: %s\n", error.c_str());
        // Listed after the attempt, so that the user sees what is still registered, also when it
        // failed.
        PrintInstalledDrivers(InstalledDrivers());
        return done ? kExitOk : kExitFailed;
    }
    PrintInstalledDrivers(InstalledDrivers());
    if (options.list) return kExitOk;
    IASIO* driver = nullptr;
    if (options.dll.empty()) {
        Print("\nOpening \"%s\" through COM\n", options.driver.c_str());
        driver = OpenRegisteredDriver(options.driver, &error);
    } else {
        Print("\nOpening %s through its DllGetClassObject\n", options.dll.c_str());
        driver = OpenDriverModule(options.dll, &error);
    }
    if (!driver) {
        Print("cannot open the driver: %s\n", error.c_str());
        return kExitFailed;
    }
    const StreamResult result = RunDriver(driver, options);
    driver->Release();
    if (result == StreamResult::kBadCommandLine) return kExitUsage;
    // An interrupt outranks success and failure: a session that failed after Ctrl+C still ends
    // with 3, not 1. Only a bad command line, tested first, goes before it.
    if (result == StreamResult::kInterrupted || Interrupted()) return kExitInterrupted;
    return result == StreamResult::kOk ? kExitOk : kExitFailed;
}

// The command line as the user typed it, in UTF-8: the ANSI arguments that main receives lose
// every character beyond the code page.
std::vector<std::string> Arguments() {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    // CommandLineToArgvW returns null when it fails, and the test of the pointer then leaves the
    // list empty. The array is one block that the caller frees with LocalFree.
    for (int i = 0; i < count && wide; ++i) arguments.push_back(Utf8FromWide(wide[i]));
    LocalFree(wide);
    return arguments;
}

}  // namespace

int main() {
    // Print writes to a console directly, past the C runtime's buffer, while PrintStatus uses
    // printf. Without buffering both appear in the order of the calls, and a pipe gets each
    // progress line at once.
    setvbuf(stdout, nullptr, _IONBF, 0);
    std::vector<std::string> arguments = Arguments();
    std::vector<char*> argv;
    // These pointers lead into the strings of arguments, which must stay unchanged while argv is
    // in use. Options keeps its own copies of the text.
    for (std::string& argument : arguments) argv.push_back(&argument[0]);
    Options options;
    std::string error;
    if (!ParseOptions(static_cast<int>(argv.size()), argv.data(), &options, &error)) {
        PrintError("asiohost: %s\n", error.c_str());
        return kExitUsage;
    }
    Print("asiohost %s\n", ASIOTWHD_VERSION_STRING);
    if (options.help) {
        PrintUsage();
        return kExitOk;
    }
    // Answered before COM is initialized, as it reads published status and opens no driver.
    if (options.status) return PrintStatus() ? kExitOk : kExitFailed;
    WatchForInterrupt();
    CoInitialize(nullptr);
    // Stays the result when Run throws for lack of memory. The exception is caught here, so
    // CoUninitialize follows on that path as well.
    int code = kExitFailed;
    try {
        code = Run(options);
    } catch (const std::bad_alloc&) {
        Print("out of memory: the session needs more than the system can give; try fewer --seconds or "
              "channels\n");
    }
    CoUninitialize();
    return code;
}
