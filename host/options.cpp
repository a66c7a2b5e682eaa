#include "host/options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool ParseNumber(const char* text, double* value) {
    char* end = nullptr;
    *value = strtod(text, &end);
    return end != text && *end == '\0';
}

bool ParseCount(const char* text, long* value) {
    char* end = nullptr;
    *value = strtol(text, &end, 10);
    return end != text && *end == '\0' && *value >= 0;
}

}  // namespace

void PrintUsage() {
    printf("usage: asiohost [options]\n"
           "  --list             list the ASIO drivers installed and stop\n"
           "  --dll PATH         load the driver from PATH through DllGetClassObject instead of COM\n"
           "  --unregister       unregister the driver's module (found through the registry) and stop\n"
           "  --rate HZ          sample rate (default: the driver's; 2822400 with --dsd)\n"
           "  --buffer N         samples per buffer half (default: the preferred size)\n"
           "  --channels N       channels per direction (default: all)\n"
           "  --seconds S        streaming time (default 3)\n"
           "  --dsd              stream one-bit DSD instead of PCM\n"
           "  --monitor on|off   switch input monitoring before streaming\n"
           "  --wav PATH         file for the recorded inputs (default capture.wav)\n");
}

bool ParseOptions(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const char* option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        bool ok = true;
        bool takes_value = true;
        if (!strcmp(option, "--list")) {
            options->list = true;
            takes_value = false;
        } else if (!strcmp(option, "--unregister")) {
            options->unregister = true;
            takes_value = false;
        } else if (!strcmp(option, "--dsd")) {
            options->dsd = true;
            takes_value = false;
        } else if (!value) {
            ok = false;
        } else if (!strcmp(option, "--dll")) {
            options->dll = value;
        } else if (!strcmp(option, "--wav")) {
            options->wav = value;
        } else if (!strcmp(option, "--rate")) {
            ok = ParseNumber(value, &options->rate) && options->rate > 0;
        } else if (!strcmp(option, "--seconds")) {
            ok = ParseNumber(value, &options->seconds) && options->seconds > 0;
        } else if (!strcmp(option, "--buffer")) {
            ok = ParseCount(value, &options->buffer) && options->buffer > 0;
        } else if (!strcmp(option, "--channels")) {
            ok = ParseCount(value, &options->channels);
        } else if (!strcmp(option, "--monitor")) {
            ok = !strcmp(value, "on") || !strcmp(value, "off");
            options->monitor = !strcmp(value, "on");
        } else {
            ok = false;
        }
        if (!ok) {
            fprintf(stderr, "asiohost: bad option or value: %s%s%s\n", option, value && takes_value ? " " : "",
                    value && takes_value ? value : "");
            return false;
        }
        if (takes_value) ++i;
    }
    return true;
}
