/*
 * Queries an initialised driver and prints the answers as labelled lines, with the labels padded
 * to 13 columns. Queries that go through Check end the report at the first failure, after printing
 * the driver's own message. The name, the format and input monitoring are optional: a driver that
 * does not answer them still gets a full report.
 */
#include "host/driver_report.h"

#include <cstdio>
#include <string>

#include "common/kernel_protocol.h"
#include "common/value_names.h"
#include "host/output.h"

namespace {

constexpr ValueName<ASIOSampleType> kSampleTypeNames[] = {
    {ASIOSTInt32LSB, "Int32LSB"},
    {ASIOSTDSDInt8LSB1, "DSDInt8LSB1"},
};

// Prints the failure at once, while the driver's error message still belongs to this call; the
// caller only has to return.
bool Check(IASIO* driver, ASIOError result, const char* call) {
    if (result == ASE_OK) return true;
    Print("  %s failed (%ld): %s\n", call, result, DriverError(driver));
    return false;
}

bool PrintChannels(IASIO* driver, bool input, long count) {
    Print("%-13s%ld\n", input ? "Inputs" : "Outputs", count);
    for (long channel = 0; channel < count; ++channel) {
        ASIOChannelInfo info = {};
        info.channel = channel;
        info.isInput = input ? ASIOTrue : ASIOFalse;
        if (!Check(driver, driver->getChannelInfo(&info), "getChannelInfo")) return false;
        // A sample type outside the table shows as "other", and the number after it still
        // identifies it.
        Print("  %2ld  %-31s %s (%ld)\n", channel, info.name, NameOf(kSampleTypeNames, info.type, "other"), info.type);
    }
    return true;
}

}  // namespace

// Only asks about each rate and never sets one. The blank before each rate lets the text follow
// "accepted:" directly.
std::string AcceptedRates(IASIO* driver) {
    std::string rates;
    const auto probe = [&](uint32_t rate) {
        if (driver->canSampleRate(rate) == ASE_OK) rates += " " + std::to_string(rate);
    };
    for (uint32_t rate : kPcmRates) probe(rate);
    probe(kDsdRate);
    return rates.empty() ? kNoRates : rates;
}

const char* DriverError(IASIO* driver) {
    // Shared by all calls: the returned text lasts until the next call, so copy it to keep it, and
    // call from one thread at a time.
    static char text[128];
    // A driver that writes nothing then yields an empty text, not the previous message.
    text[0] = '\0';
    driver->getErrorMessage(text);
    return text;
}

bool PrintDriverReport(IASIO* driver) {
    char name[128] = {};
    driver->getDriverName(name);
    Print("%-13s%s, version %ld\n", "Driver", name, driver->getDriverVersion());

    long inputs = 0, outputs = 0;
    if (!Check(driver, driver->getChannels(&inputs, &outputs), "getChannels")) return false;
    if (!PrintChannels(driver, true, inputs) || !PrintChannels(driver, false, outputs)) return false;

    ASIOIoFormat format = {};
    // future() says yes with ASE_SUCCESS, a different value from ASE_OK, so Check does not fit
    // here.
    if (driver->future(kAsioGetIoFormat, &format) == ASE_SUCCESS)
        Print("%-13s%s\n", "Format", format.FormatType == kASIODSDFormat ? "DSD" : "PCM");

    ASIOSampleRate rate = 0;
    if (!Check(driver, driver->getSampleRate(&rate), "getSampleRate")) return false;
    Print("%-13s%.0f Hz; accepted:%s\n", "Sample rate", rate, AcceptedRates(driver).c_str());

    long minimum = 0, maximum = 0, preferred = 0, granularity = 0;
    if (!Check(driver, driver->getBufferSize(&minimum, &maximum, &preferred, &granularity), "getBufferSize"))
        return false;
    // The time is one buffer at the current rate: 512 frames at 48000 Hz print as 10.7 ms.
    Print("%-13smin %ld, max %ld, preferred %ld (%.1f ms), granularity %ld\n", "Buffer sizes", minimum, maximum,
          preferred, 1000.0 * preferred / rate, granularity);

    ASIOClockSource clocks[8] = {};
    // Goes in as the capacity of the array and comes back as the driver's count; the loop below
    // holds to both limits.
    long clock_count = 8;
    if (!Check(driver, driver->getClockSources(clocks, &clock_count), "getClockSources")) return false;
    Print("%-13s", "Clocks");
    for (long i = 0; i < clock_count && i < 8; ++i)
        Print("%s%s%s", i ? ", " : "", clocks[i].name, clocks[i].isCurrentSource ? " (current)" : "");
    Print("\n");

    bool monitor = driver->future(kAsioCanInputMonitor, nullptr) == ASE_SUCCESS;
    Print("%-13s%s\n", "Monitoring", monitor ? "available (the codec's mixer has a line to monitor through)"
                                              : "not available");
    return true;
}
