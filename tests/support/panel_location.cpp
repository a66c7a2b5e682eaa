#include "tests/support/panel_location.h"

#include <windows.h>
#include <shlobj.h>

#include "tests/support/driver_module.h"
#include "tests/support/wait_until.h"

std::string ProgramFiles() {
    char folder[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, folder);
    return folder;
}

std::string PanelFolder() { return ProgramFiles() + "\\Tarnwick\\Pellion Audio\\WDM"; }
std::string PanelProgram() { return PanelFolder() + "\\Vexmoor.EXE"; }

std::vector<std::string> PlacedPanel::Records() const {
    std::vector<std::string> files;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((PanelFolder() + "\\started-*.txt").c_str(), &found);
    // A missing folder ends here too, so it counts as no starts.
    if (search == INVALID_HANDLE_VALUE) return files;
    do files.push_back(PanelFolder() + "\\" + found.cFileName);
    while (FindNextFileA(search, &found));
    FindClose(search);
    return files;
}

PlacedPanel::PlacedPanel() {
    std::string path = ProgramFiles();
    for (const char* part : {"\\Tarnwick", "\\Pellion Audio", "\\WDM"}) {
        path += part;
        // Creation fails for a folder that already exists, so only new ones are noted. Inserting
        // at the front puts the deepest first, the order in which they can be removed.
        if (CreateDirectoryA(path.c_str(), nullptr)) _made.insert(_made.begin(), path);
    }
    // TRUE makes the copy fail if the program is already there; _placed is then false and the
    // destructor leaves that program alone.
    _placed = CopyFileA((ProgramFolder() + "panel_standin.exe").c_str(), PanelProgram().c_str(), TRUE) != FALSE;
}

PlacedPanel::~PlacedPanel() {
    for (const std::string& record : Records()) DeleteFileA(record.c_str());
    if (_placed) DeleteFileA(PanelProgram().c_str());
    for (const std::string& made : _made) RemoveDirectoryA(made.c_str());
}

int PlacedPanel::Started() const { return static_cast<int>(Records().size()); }

bool PlacedPanel::WaitForStarted(int count, DWORD timeout_ms) const {
    return WaitUntil([&] { return Started() >= count; }, timeout_ms);
}
