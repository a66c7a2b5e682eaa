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
    SendMessageA(window, WM_COMMAND, IDOK, 0);
    return TRUE;
}

std::string ReadAll(HANDLE file) {
    std::string text;
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) text.append(chunk, got);
    return text;
}

}  // namespace

UnattendedRun RunUnattended(const std::string& command_line, DWORD timeout_ms) {
    UnattendedRun run;
    char folder[MAX_PATH];
    char name[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    GetTempFileNameA(folder, "out", 0, name);
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE output = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                &inherited, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (output == INVALID_HANDLE_VALUE) return run;
    {
        StartedProgram program(command_line, output);
        if (program.started()) {
            Answering answering{&program.ids(), &run.boxes};
            run.finished = WaitUntil(
                [&] {
                    EnumWindows(AnswerBox, reinterpret_cast<LPARAM>(&answering));
                    return program.Ended();
                },
                timeout_ms);
            run.exit_code = program.ExitCode();
        }
    }
    run.output = ReadAll(output);
    CloseHandle(output);
    return run;
}
