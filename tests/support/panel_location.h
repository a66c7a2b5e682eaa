// Where the driver looks for its control panel in the test prefix.
#pragma once

#include <windows.h>
#include <string>
#include <vector>

// The system's Program Files folder as the shell reports it now.
std::string ProgramFiles();
// <Program Files>\Tarnwick\Pellion Audio\WDM and the program in it, written out here rather
// than taken from common/panel_location.h: hosts and earlier installations rely on that place,
// so a change to the driver's or Setup's definition of it fails the tests.
std::string PanelFolder();
std::string PanelProgram();

// The stand-in control panel (panel_standin.exe from beside the test program) placed where
// the driver looks for it; on destruction it goes again with its records and the folders made
// for it. Each start of the stand-in leaves a record file started-<process id>.txt beside it.
class PlacedPanel {
public:
    PlacedPanel();
    ~PlacedPanel();
    PlacedPanel(const PlacedPanel&) = delete;
    PlacedPanel& operator=(const PlacedPanel&) = delete;

    bool placed() const { return _placed; }
    // The start records' file names, and how many there are.
    std::vector<std::string> Records() const;
    int Started() const;
    // Waits until `count` starts are recorded; false after `timeout_ms`.
    bool WaitForStarted(int count, DWORD timeout_ms) const;

private:
    std::vector<std::string> _made;
    bool _placed = false;
};
