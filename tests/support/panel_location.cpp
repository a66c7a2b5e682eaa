#include "tests/support/panel_location.h"

#include <windows.h>
#include <shlobj.h>

std::string ProgramFiles() {
    char folder[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, folder);
    return folder;
}

std::string PanelFolder() { return ProgramFiles() + "\\Tarnwick\\Pellion Audio\\WDM"; }
std::string PanelProgram() { return PanelFolder() + "\\Vexmoor.EXE"; }
