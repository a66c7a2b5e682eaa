/*
 * Builds command lines for the host tool, with the paths in quotes because the folder's name may
 * contain spaces.
 */
#include "tests/support/host_program.h"

#include "tests/support/driver_module.h"

std::string HostCommand(const std::string& arguments) {
    return "\"" + ProgramFolder() + "asiohost.exe\" " + arguments;
}

std::string HostOnTestDriver(const std::string& arguments) {
    return HostCommand("--dll \"" + ProgramFolder() + "asiotwhd.dll\" " + arguments);
}
