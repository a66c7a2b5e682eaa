// controlPanel: starts the separate control-panel program and returns at once.
#include <shlobj.h>
#include <cstdlib>
#include <cstring>

#include "common/panel_location.h"
#include "engine/asio_twhda.h"

namespace {

constexpr size_t kMaxPanelPath = 291;
constexpr size_t kMaxCommandLine = 355;
constexpr char kPanelNotAvailable[] = "ASIO controlPanel() failure: VURUROVE control panel not available";

static_assert(sizeof(STARTUPINFOA) == 68, "start-up record");

}  // namespace

ASIOError AsioTwHda::ControlPanel() {
    char folder[MAX_PATH];
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, folder)))
        return ASE_NotPresent;
    // A path that does not fit is refused rather than cut: a cut path could name another program.
    if (strlen(folder) + strlen(kPanelFolder) + strlen(kPanelProgram) >= kMaxPanelPath)
        return Fail(kPanelNotAvailable, ASE_NotPresent);

    char directory[kMaxPanelPath];
    char program[kMaxPanelPath];
    char command_line[kMaxCommandLine];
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
