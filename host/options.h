// The host tool's command line. A later option overrides an earlier one of the same name, so
// that a script can give defaults before the user's own options.
#pragma once

#include <string>

constexpr char kDefaultDriver[] = "ASIO TWHDA";

struct Options {
    bool help = false;
    bool list = false;        // list the installed drivers and stop
    bool status = false;      // show what the session's driver objects are doing and stop
    bool unregister = false;  // unregister the driver's module and stop
    bool panel = false;       // open the driver's control panel instead of streaming
    bool trace = false;       // show the driver's debugger trace lines
    std::string driver = kDefaultDriver;  // the driver's name under HKLM\SOFTWARE\ASIO
    std::string dll;          // load this module directly instead of going through COM
    double rate = 0;          // sample rate to set; 0 keeps the driver's
    long buffer = 0;          // samples per buffer half; 0 takes the preferred size
    long channels = -1;       // channels per direction; -1 takes every channel
    double seconds = 3;
    bool dsd = false;
    int monitor = -1;         // input monitoring: -1 untouched, 0 off, 1 on
    std::string wav = "capture.wav";
    std::string csv;          // per-switch measurements; empty: none
    std::string svg;          // picture of the session; empty: none
};

// Reads argv into *options. False for a bad command line, with *error naming the option and
// what it accepts.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error);
void PrintUsage();
