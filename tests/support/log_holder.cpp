/*
 * Starts log_holder.exe with the name of an event, and on destruction sets that event and waits
 * for the program to end.
 */
#include "tests/support/log_holder.h"

#include "tests/support/driver_module.h"

// Members are initialised in the order they are declared, so the event already exists when the
// program that is given its name starts.
LogHolder::LogHolder(const std::string& what, const std::string& file)
    : _go_name("AsioTwHdLogHolderGo." + std::to_string(GetCurrentProcessId())),
      _go(CreateEventA(nullptr, TRUE, FALSE, _go_name.c_str())),
      _program('"' + ProgramFolder() + "log_holder.exe\" " + what + " \"" + file + "\" " + _go_name) {}

LogHolder::~LogHolder() {
    Let();
    _program.Wait(20000);
    CloseHandle(_go);
}
