// controlPanel: starts the separate control-panel program and returns at once.
#include <shlobj.h>
#include <cstdlib>
#include <cstring>

#include "common/panel_location.h"
#include "engine/asio_twhda.h"

namespace {

// Buffer sizes with the terminator, as the driver has always had them, so that it refuses the
// folders it refused before. The working directory and the program path get 291: room for a
// Program Files folder of up to 251 characters, where the shell may report up to MAX_PATH - 1.
// The command line, a writable copy of the program path as CreateProcessA wants it, gets 355,
// more than any path it is given.
constexpr size_t kPanelPathBuffer = 291;
constexpr size_t kCommandLineBuffer = 355;
static_assert(kCommandLineBuffer >= kPanelPathBuffer, "the command line holds the whole program path");
static_assert(kPanelPathBuffer - 1 - (sizeof kPanelFolder - 1) - (sizeof kPanelProgram - 1) == 251,
              "the longest Program Files folder that fits");
constexpr char kPanelNotAvailable[] = "ASIO controlPanel() failure: VURUROVE control panel not available";

// Holds for 32-bit builds only; a 64-bit build stops here, as its pointers and handles make the
// record larger.
static_assert(sizeof(STARTUPINFOA) == 68, "start-up record");

}  // namespace

ASIOError AsioTwHda::LaunchControlPanel() {
    char folder[MAX_PATH];
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, folder)))
        return ASE_NotPresent;
    // A path that does not fit is refused rather than cut: a cut path could name another program.
    if (strlen(folder) + strlen(kPanelFolder) + strlen(kPanelProgram) >= kPanelPathBuffer)
        return Fail(kPanelNotAvailable, ASE_NotPresent);

    char directory[kPanelPathBuffer];
    char program[kPanelPathBuffer];
    char command_line[kCommandLineBuffer];
    strcpy(directory, folder);
    strcat(directory, kPanelFolder);
    strcpy(program, directory);
    strcat(program, kPanelProgram);
    strcpy(command_line, program);

    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION* process = static_cast<PROCESS_INFORMATION*>(malloc(sizeof(PROCESS_INFORMATION)));
    if (!process) return Fail(kPanelNotAvailable, ASE_NotPresent);
    if (!CreateProcessA(program, command_line, nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr, directory,
                        &startup, process)) {
        free(process);
        return Fail(kPanelNotAvailable, ASE_NotPresent);
    }
    CloseHandle(process->hThread);
    CloseHandle(process->hProcess);
    free(process);
    return ASE_OK;
}
