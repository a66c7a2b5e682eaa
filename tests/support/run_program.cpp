/*
 * Runs a program to its end within a time limit; Regsvr32 uses this with the system folder's own
 * regsvr32.exe.
 */
#include "tests/support/run_program.h"

#include <vector>

long RunProgram(const std::string& command_line, DWORD timeout_ms) {
    // CreateProcessA takes a writable command line, hence the copy with its own final null.
    std::vector<char> line(command_line.begin(), command_line.end());
    line.push_back('\0');
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return -1;
    CloseHandle(process.hThread);
    // Stays in place if the wait times out, and the cast on return turns it back into -1.
    DWORD exit_code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(process.hProcess, timeout_ms) == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &exit_code);
    CloseHandle(process.hProcess);
    return static_cast<long>(exit_code);
}

long Regsvr32(const std::string& dll, bool unregister) {
    char system[MAX_PATH];
    GetSystemDirectoryA(system, MAX_PATH);
    return RunProgram(std::string("\"") + system + "\\regsvr32.exe\" /s " + (unregister ? "/u " : "") + "\"" + dll +
                      "\"");
}
