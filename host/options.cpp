/*
 * Fills an Options record from the command line by way of one table, which also supplies the help
 * text and the error messages. ParseOptions looks up each word, takes the following word when the
 * table row names a value, and lets the row's function convert, check and store it. The rules that
 * tie --rate to --dsd are applied after the last word, so the order of those two does not matter.
 * Failures are returned as text for the caller to print.
 */
#include "host/options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "common/kernel_protocol.h"
#include "host/output.h"

namespace {

// Any whole rate within the codec's PCM rates passes here: the driver judges the rate itself.
constexpr double kMinRate = kPcmRates[0];
// The first and last entries serve as the limits, so kPcmRates has to stay in ascending order.
constexpr double kMaxPcmRate = kPcmRates[std::size(kPcmRates) - 1];
// This is 1048576, a figure that the --buffer row spells out for the user; the 600 below is
// repeated in the --seconds row. Text and constant have to change together.
constexpr long kMaxBuffer = 1 << 20;
constexpr double kMaxSeconds = 600;

// Accepts a finite number that fills the whole text. "48000x" fails because strtod stops at the x,
// an empty text because nothing was read, "1e999" by its range error, and "nan" or "inf" by
// isfinite. *value is overwritten even on failure.
bool ParseDouble(const char* text, double* value) {
    char* end = nullptr;
    errno = 0;
    *value = strtod(text, &end);
    return end != text && *end == '\0' && errno == 0 && std::isfinite(*value);
}

// Digits only, at most nine of them, so that the number fits a long before it is compared.
bool ParseLong(const char* text, long minimum, long maximum, long* value) {
    const size_t length = strlen(text);
    // strspn turns away what strtol alone would take, such as a sign or leading blanks: "+5" has
    // no digits at its start, so 0 is compared with a length of 2.
    if (length == 0 || length > 9 || strspn(text, "0123456789") != length) return false;
    *value = strtol(text, nullptr, 10);
    return *value >= minimum && *value <= maximum;
}

bool ParseText(const char* text, std::string* value) {
    *value = text;
    // An empty text is refused because elsewhere it means that the option was not given: Run goes
    // through COM when dll is empty, and an empty csv or svg writes no file.
    return !value->empty();
}

// 44101 passes and 44100.5 does not. The DSD rate lies above the range, so the --rate row admits
// it separately.
bool IsPcmRate(double rate) { return rate >= kMinRate && rate <= kMaxPcmRate && rate == std::floor(rate); }

// One row of the table. A flag has null for value and accepted, so its apply must return true: on
// false, ParseOptions builds its message from accepted, which may not be null.
struct Option {
    const char* name;
    const char* value;     // how --help names the value; null for a flag
    const char* accepted;  // what a value must be
    const char* help;
    bool (*apply)(const char* value, Options* options);
};

// --help must stay the first row, because Find returns that row for -h and /?. The functions of
// the flags return the value of their assignment, which is true.
const Option kOptions[] = {
    {"--help", nullptr, nullptr, "show this text and stop (also -h or /?)", [](const char*, Options* o) { return o->help = true; }},
    {"--list", nullptr, nullptr, "list the installed ASIO drivers and stop",
     [](const char*, Options* o) { return o->list = true; }},
    {"--status", nullptr, nullptr, "show what each driver object in use in this session is doing, and stop",
     [](const char*, Options* o) { return o->status = true; }},
    {"--driver", "NAME", "a driver's name under HKLM\\SOFTWARE\\ASIO",
     "open the driver installed under NAME (default \"ASIO TWHDA\")",
     [](const char* v, Options* o) { return ParseText(v, &o->driver); }},
    {"--dll", "PATH", "the path of a driver module", "load the driver from PATH through DllGetClassObject, not COM",
     [](const char* v, Options* o) { return ParseText(v, &o->dll); }},
    {"--unregister", nullptr, nullptr, "unregister the module registered for the driver and stop",
     [](const char*, Options* o) { return o->unregister = true; }},
    {"--panel", nullptr, nullptr, "open the driver's control panel instead of streaming",
     [](const char*, Options* o) { return o->panel = true; }},
    {"--trace", nullptr, nullptr, "show the driver's debugger trace lines (TraceFlags gates them)",
     [](const char*, Options* o) { return o->trace = true; }},
    {"--rate", "HZ", "a sample rate in Hz from 8000 to 384000, or 2822400 with --dsd",
     "sample rate (default: the driver's; 2822400 with --dsd)",
     [](const char* v, Options* o) { return ParseDouble(v, &o->rate) && (IsPcmRate(o->rate) || o->rate == kDsdRate); }},
    {"--buffer", "N", "a whole number of samples from 1 to 1048576",
     "samples per buffer half (default: the driver's preferred size)",
     [](const char* v, Options* o) { return ParseLong(v, 1, kMaxBuffer, &o->buffer); }},
    {"--channels", "N", "a whole number from 0 to 32", "the first N channels of each direction (default: all)",
     [](const char* v, Options* o) { return ParseLong(v, 0, kMaxChannelsPerDirection, &o->channels); }},
    {"--seconds", "S", "a number of seconds above 0 and up to 600", "streaming time (default 3)",
     [](const char* v, Options* o) { return ParseDouble(v, &o->seconds) && o->seconds > 0 && o->seconds <= kMaxSeconds; }},
    {"--dsd", nullptr, nullptr, "stream one-bit DSD at 2822400 Hz instead of PCM",
     [](const char*, Options* o) { return o->dsd = true; }},
    {"--monitor", "on|off", "on or off", "switch input monitoring before streaming (default: untouched)",
     [](const char* v, Options* o) {
         // Any other word gives -1, the value for untouched, which the next line reports as not
         // accepted.
         o->monitor = !strcmp(v, "on") ? 1 : !strcmp(v, "off") ? 0 : -1;
         return o->monitor >= 0;
     }},
    {"--wav", "PATH", "a file path", "file for the recorded inputs (default capture.wav)",
     [](const char* v, Options* o) { return ParseText(v, &o->wav); }},
    {"--csv", "PATH", "a file path", "write each buffer switch's measurements to PATH (default: none)",
     [](const char* v, Options* o) { return ParseText(v, &o->csv); }},
    {"--svg", "PATH", "a file path", "draw the switch intervals and the looped inputs into PATH (default: none)",
     [](const char* v, Options* o) { return ParseText(v, &o->svg); }},
};

const Option* Find(const char* name) {
    // The help as Windows and short-option habits ask for it.
    if (!strcmp(name, "-h") || !strcmp(name, "/?")) return &kOptions[0];
    // The whole word must match, case included, so "--rate=48000" and "--Rate" are unknown
    // options.
    for (const Option& option : kOptions)
        if (!strcmp(option.name, name)) return &option;
    return nullptr;
}

}  // namespace

void PrintUsage() {
    Print("usage: asiohost [options]   (a later option overrides an earlier one)\n");
    for (const Option& option : kOptions) {
        // A row with a value shows both parts, as in "--rate HZ"; a flag shows its name alone.
        const std::string left = std::string(option.name) + (option.value ? std::string(" ") + option.value : "");
        Print("  %-18s %s\n", left.c_str(), option.help);
        if (option.accepted) Print("  %-18s   takes %s\n", "", option.accepted);
    }
    Print("Exit code: 0 when everything worked, 1 when something failed, 2 for a bad command line,\n"
          "3 when interrupted (Ctrl+C or Ctrl+Break).\n");
}

// Starts at 1 to skip the program's name. Values are stored as they are read, so *options may be
// partly filled when the result is false.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        const Option* option = Find(argv[i]);
        if (!option) {
            *error = std::string("unknown option ") + argv[i] + " (asiohost --help lists the options)";
            return false;
        }
        const char* value = "";
        if (option->value) {
            if (i + 1 == argc) {
                *error = std::string(option->name) + " needs a value: " + option->accepted;
                return false;
            }
            // The next word is taken whatever it looks like: "--wav --dsd" records into a file
            // named "--dsd" and does not switch to DSD.
            value = argv[++i];
        }
        if (!option->apply(value, options)) {
            *error = std::string(option->name) + " " + value + ": not accepted; " + option->name + " takes " +
                     option->accepted;
            return false;
        }
    }
    // A rate of 0 can only mean that --rate was not given, since the row refuses a typed 0;
    // ChooseFormat then picks the DSD rate itself.
    if (options->dsd && options->rate && options->rate != kDsdRate) {
        *error = "--rate " + std::to_string(std::lround(options->rate)) +
                 " with --dsd: not accepted; DSD streams at 2822400 Hz only";
        return false;
    }
    // The --rate row lets 2822400 through without knowing whether --dsd follows, so the pair can
    // be judged only here.
    if (!options->dsd && options->rate == kDsdRate) {
        *error = "--rate 2822400 without --dsd: not accepted; 2822400 Hz is the DSD rate (add --dsd), "
                 "PCM takes 8000 to 384000";
        return false;
    }
    return true;
}
