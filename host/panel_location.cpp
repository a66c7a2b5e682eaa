/*
 * Joins the Program Files folder with the folder and program names shared through the common
 * header.
 */
#include "host/panel_location.h"

#include <windows.h>
#include <shlobj.h>

#include "common/panel_location.h"

std::string DriverPanelProgram() {
    char folder[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, folder);
    return std::string(folder) + kPanelFolder + kPanelProgram;
}
