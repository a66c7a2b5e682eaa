// asiohost: a console ASIO host. It lists the installed ASIO drivers, opens "ASIO TWHDA" as a
// host does (or a module given with --dll), shows what the driver offers, streams a tone with
// live progress while it records the inputs, and ends with a summary of what it measured.
#include <windows.h>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/driver_list.h"
#include "host/driver_open.h"
#include "host/driver_report.h"
#include "host/options.h"
#include "host/stream_session.h"

namespace {

constexpr double kDsdRate = 2822400;

bool SwitchMonitoring(IASIO* driver, bool on) {
    ASIOInputMonitor monitor = {-1, 0, 0x20000000, on ? ASIOTrue : ASIOFalse, 0x3FFFFFFF};
    const bool done = driver->future(kAsioSetInputMonitor, &monitor) == ASE_SUCCESS;
    printf("%-13s%s\n", "Monitoring", done ? (on ? "switched on" : "switched off") : "could not be switched");
    return done;
}

// Everything between opening the driver and releasing it.
bool RunDriver(IASIO* driver, const Options& options) {
    if (driver->init(nullptr) != ASIOTrue) {
        printf("init failed: %s\n", DriverError(driver));
        return false;
    }
    if (options.dsd) {
        ASIOIoFormat format = {};
        format.FormatType = kASIODSDFormat;
        if (driver->future(kAsioSetIoFormat, &format) != ASE_SUCCESS) {
            printf("switching to DSD failed: %s\n", DriverError(driver));
            return false;
        }
    }
    const double rate = options.rate ? options.rate : options.dsd ? kDsdRate : 0;
    if (rate && driver->setSampleRate(rate) != ASE_OK) {
        printf("setSampleRate(%.0f) failed: %s\n", rate, DriverError(driver));
        return false;
    }
    if (!PrintDriverReport(driver)) return false;
    if (options.monitor >= 0 && !SwitchMonitoring(driver, options.monitor == 1)) return false;

    StreamPlan plan;
    long inputs = 0, outputs = 0, preferred = 0;
    driver->getChannels(&inputs, &outputs);
    driver->getBufferSize(nullptr, nullptr, &preferred, nullptr);
    driver->getSampleRate(&plan.rate);
    plan.inputs = options.channels < 0 || options.channels > inputs ? inputs : options.channels;
    plan.outputs = options.channels < 0 || options.channels > outputs ? outputs : options.channels;
    plan.buffer_size = options.buffer ? options.buffer : preferred;
    plan.dsd = options.dsd;
    plan.seconds = options.seconds;
    plan.wav = options.wav;
    return RunStream(driver, plan);
}

int Run(const Options& options) {
    std::string error;
    if (options.unregister) {
        const bool done = UnregisterDriverModule(&error);
        if (!done) printf("unregister failed: %s\n", error.c_str());
        PrintInstalledDrivers(InstalledDrivers());
        return done ? 0 : 1;
    }
    PrintInstalledDrivers(InstalledDrivers());
    if (options.list) return 0;
    IASIO* driver = nullptr;
    if (options.dll.empty()) {
        printf("\nOpening \"%s\" through COM\n", kDriverKeyName);
        driver = OpenRegisteredDriver(&error);
    } else {
        printf("\nOpening %s through its DllGetClassObject\n", options.dll.c_str());
        driver = OpenDriverModule(options.dll, &error);
    }
    if (!driver) {
        printf("cannot open the driver: %s\n", error.c_str());
        return 1;
    }
    const bool ok = RunDriver(driver, options);
    driver->Release();
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-h")) {
            PrintUsage();
            return 0;
        }
    }
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        PrintUsage();
        return 2;
    }
    setvbuf(stdout, nullptr, _IONBF, 0);
    CoInitialize(nullptr);
    const int code = Run(options);
    CoUninitialize();
    return code;
}
