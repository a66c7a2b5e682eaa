#include "host/panel_location.h"

#include <windows.h>
#include <shlobj.h>

std::string DriverPanelProgram() {
    char folder[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, folder);
    return std::string(folder) + "\\Tarnwick\\Pellion Audio\\WDM\\Vexmoor.EXE";
}
