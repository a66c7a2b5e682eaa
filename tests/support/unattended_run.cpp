/*
 * Starts a program and alternates between answering its message boxes and checking whether it has
 * ended, until it has or the time is up. The window callbacks get their state through the LPARAM:
 * the process ids to watch and the list that receives the texts. Ending leftovers and collecting
 * output is left to StartedProgram.
 */
#include "tests/support/unattended_run.h"

#include <algorithm>

#include "tests/support/started_program.h"
#include "tests/support/wait_until.h"
#include "tests/support/wizard.h"

namespace {

bool HasClass(HWND window, const char* name) {
    char found[64] = {};
    GetClassNameA(window, found, sizeof found);
    return lstrcmpiA(found, name) == 0;
}

struct Answering {
    const std::vector<DWORD>* ids;
    std::vector<std::string>* boxes;
};

BOOL CALLBACK CollectStaticText(HWND child, LPARAM text) {
    if (HasClass(child, "Static")) *reinterpret_cast<std::string*>(text) += TextOf(child);
    return TRUE;
}

// A visible dialog of a watched process is a message box: its text is recorded and OK
// pressed. The box hides as it ends, so the next pass does not see it again.
BOOL CALLBACK AnswerBox(HWND window, LPARAM answering_address) {
    const Answering& answering = *reinterpret_cast<const Answering*>(answering_address);
    DWORD id = 0;
    GetWindowThreadProcessId(window, &id);
    if (std::find(answering.ids->begin(), answering.ids->end(), id) == answering.ids->end()) return TRUE;
    if (!HasClass(window, "#32770") || !IsWindowVisible(window)) return TRUE;
    std::string text;
    EnumChildWindows(window, CollectStaticText, reinterpret_cast<LPARAM>(&text));
    answering.boxes->push_back(TextOf(window) + ": " + text);
    // Sent, not posted: the call returns after the dialog has handled OK, so the next pass comes
    // later than that.
    SendMessageA(window, WM_COMMAND, IDOK, 0);
    return TRUE;
}

}  // namespace

UnattendedRun RunUnattended(const std::string& command_line, DWORD timeout_ms) {
    UnattendedRun run;
    StartedProgram program(command_line);
    if (!program.started()) return run;
    // Points at the program's own id list, so ids added during the wait are matched from the next
    // pass on.
    Answering answering{&program.ids(), &run.boxes};
    run.finished = WaitUntil(
        [&] {
            // Boxes come before the check, since an open one keeps its program from ending.
            EnumWindows(AnswerBox, reinterpret_cast<LPARAM>(&answering));
            return program.Ended();
        },
        timeout_ms);
    // Has to precede Output() and Errors(): it ends what still runs and reads the rest of both
    // streams.
    run.exit_code = program.Wait(0);
    run.output = program.Output() + program.Errors();
    return run;
}
