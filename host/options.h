// The host tool's command line.
#pragma once

#include <string>

struct Options {
    bool list = false;        // list the installed drivers and stop
    bool unregister = false;  // unregister the driver's module and stop
    std::string dll;          // load this module directly instead of going through COM
    double rate = 0;          // sample rate to set; 0 keeps the driver's
    long buffer = 0;          // samples per buffer half; 0 takes the preferred size
    long channels = -1;       // channels per direction; -1 takes every channel
    double seconds = 3;
    bool dsd = false;
    int monitor = -1;         // input monitoring: -1 untouched, 0 off, 1 on
    std::string wav = "capture.wav";
};

// Parses argv into *options; false (with a message on stderr) for a bad command line.
bool ParseOptions(int argc, char** argv, Options* options);
void PrintUsage();
