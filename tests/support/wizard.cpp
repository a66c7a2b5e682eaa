/*
 * Finds a dialog by the start of its caption and reads or presses its controls through window
 * messages. WaitForPage has to succeed first: it stores the window that Text, Control and Press
 * work on. The enumeration callbacks pass their results back through a struct or string whose
 * address travels in the LPARAM.
 */
#include "tests/support/wizard.h"

#include "tests/support/wait_until.h"

namespace {

constexpr DWORD kAnswerMs = 5000;

BOOL CALLBACK AppendVisibleText(HWND child, LPARAM text_address) {
    std::string& text = *reinterpret_cast<std::string*>(text_address);
    if (IsWindowVisible(child)) {
        const std::string part = TextOf(child);
        if (!part.empty()) text += part + "\n";
    }
    return TRUE;
}

struct Shown {
    const char* caption;
    HWND found;
    std::string list;
};

// Visible dialogs only. The caption is matched at its start: NSIS adds the page's subcaption.
BOOL CALLBACK FindShown(HWND window, LPARAM shown_address) {
    Shown& shown = *reinterpret_cast<Shown*>(shown_address);
    if (!IsWindowVisible(window)) return TRUE;
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    const std::string caption = TextOf(window);
    shown.list += "\"" + caption + "\" (" + name + ")\n";
    // The first match is kept, but the enumeration goes on so that `list` names every visible
    // window for the failure text.
    if (!shown.found && caption.rfind(shown.caption, 0) == 0 && lstrcmpA(name, "#32770") == 0) shown.found = window;
    return TRUE;
}

struct Search {
    int id;
    HWND found;
};

BOOL CALLBACK FindById(HWND child, LPARAM search_address) {
    Search& search = *reinterpret_cast<Search*>(search_address);
    if (GetDlgCtrlID(child) != search.id) return TRUE;
    // Returning FALSE ends the enumeration at the first match.
    search.found = child;
    return FALSE;
}

}  // namespace

// Gives at most 2047 characters. A window that does not answer within kAnswerMs yields an empty
// string instead of blocking the test.
std::string TextOf(HWND window) {
    char text[2048] = {};
    DWORD_PTR length = 0;
    SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, kAnswerMs,
                        &length);
    return text;
}

bool Wizard::WaitForPage(const std::string& text, DWORD timeout_ms) {
    return WaitUntil(
        [&] {
            // Looked up afresh on each pass, so a window that closes or is replaced during the
            // wait is not held on to. After a timeout `_window` is the dialog last seen, on
            // another page, or null.
            Shown shown{_caption, nullptr, ""};
            EnumWindows(FindShown, reinterpret_cast<LPARAM>(&shown));
            _window = shown.found;
            return _window && Text().find(text) != std::string::npos;
        },
        timeout_ms);
}

std::string Wizard::Text() const {
    if (!_window) {
        Shown shown{_caption, nullptr, ""};
        EnumWindows(FindShown, reinterpret_cast<LPARAM>(&shown));
        return std::string("no window \"") + _caption + "\" is shown; these are:\n" + shown.list;
    }
    std::string text;
    EnumChildWindows(_window, AppendVisibleText, reinterpret_cast<LPARAM>(&text));
    return text;
}

HWND Wizard::Control(int id) const {
    if (!_window) return nullptr;
    // GetDlgItem sees direct children only. The page's controls sit deeper, in a child dialog, and
    // EnumChildWindows descends to them.
    if (HWND own = GetDlgItem(_window, id)) return own;
    Search search{id, nullptr};
    EnumChildWindows(_window, FindById, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::string Wizard::ControlText(int id) const {
    HWND control = Control(id);
    return control ? TextOf(control) : "<missing>";
}

void Wizard::Press(int id) const {
    HWND button = Control(id);
    // Goes to the button's direct parent, which for a control of the page is the page. Posted, so
    // the call returns before the click has been handled; wait for the next page before reading
    // on.
    PostMessageA(GetParent(button), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}
