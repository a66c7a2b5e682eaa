// The host tool (asiohost.exe, beside the test program) as the tests run it.
#pragma once

#include <string>

// A command line that runs the host with `arguments`.
std::string HostCommand(const std::string& arguments);
// The same with --dll on the test build of the driver beside the test program, so that the
// host needs no registration.
std::string HostOnTestDriver(const std::string& arguments);
