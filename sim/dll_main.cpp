// twhdsim.dll refuses to load when the environment overrides a default with a value it does not
// know: the loader then fails the program, or the LoadLibrary of the driver that imports it,
// right where the setting was made, and the reason goes to the standard error.
#include <windows.h>
#include <string>

#include "sim/env_overrides.h"

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    const std::string& error = sim::TheOverrides().error;
    if (error.empty()) return TRUE;
    const std::string line = "twhdsim.dll: " + error + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    return FALSE;
}
