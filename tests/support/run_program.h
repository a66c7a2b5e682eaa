// Starts a Windows program in the test prefix and waits for it.
#pragma once

#include <windows.h>
#include <string>

// Runs `command_line` and returns its exit code; -1 when it could not be started or did not
// end within `timeout_ms`.
long RunProgram(const std::string& command_line, DWORD timeout_ms = 60000);

// regsvr32 of the prefix, silent, on `dll`; `unregister` adds /u. Returns its exit code.
long Regsvr32(const std::string& dll, bool unregister = false);
