// An NSIS wizard (Setup or its uninstaller) driven as a user would: wait for a page, read
// it, press its buttons. Works across processes with messages that carry no pointers, or
// whose data Windows copies between processes (WM_GETTEXT).
#pragma once

#include <windows.h>
#include <string>

class Wizard {
public:
    // The visible top-level dialog whose caption starts with this, of whichever process shows it.
    explicit Wizard(const char* caption) : _caption(caption) {}

    // Waits until a page with `text` in one of its visible controls shows; false after `timeout_ms`.
    bool WaitForPage(const std::string& text, DWORD timeout_ms = 30000);
    // The texts of the visible controls, one a line; without the wizard, which windows show.
    std::string Text() const;
    // The control with this identifier: the wizard's own buttons first, then the page's.
    HWND Control(int id) const;
    std::string ControlText(int id) const;
    // Clicks a button as a mouse click does: the wizard is told through WM_COMMAND.
    void Press(int id) const;
    HWND window() const { return _window; }

private:
    const char* _caption;
    HWND _window = nullptr;
};

// A window's text, read with WM_GETTEXT (its owner answers, also for edit controls).
std::string TextOf(HWND window);
