// What the installer's suites share: the setup program, the uninstaller's leftovers in the
// temporary folder, and a command run as a script runs it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// `text` in lower case, for comparing Windows paths.
std::string Lower(std::string text);

// Waits for the control panel's window, checks that its process runs `program`, closes it and
// waits for that process to end; each step that fails adds a test failure.
void CloseOpenedPanel(const std::string& program);

// The setup program in the build's ship folder, quoted for a command line.
std::string SetupProgram();

// Runs a command and waits for that process alone, as a script does; its exit code, or -1 when
// it did not end within a minute (a message box it showed would keep it waiting).
long RunAndWaitForItAlone(std::string command);

// uninstall.exe runs the uninstaller from a folder of its own in the temporary folder, into
// which its own file is moved, and asks Windows to delete that at the next restart. Once they
// have ended, they go on destruction at once, and the restart's list of deletions is put back
// as it was.
class UninstallerCopies {
public:
    UninstallerCopies();
    ~UninstallerCopies();
    UninstallerCopies(const UninstallerCopies&) = delete;
    UninstallerCopies& operator=(const UninstallerCopies&) = delete;

private:
    bool _had_list = false;
    std::vector<char> _list;
};
