// Where the driver looks for its control panel in the test prefix.
#pragma once

#include <string>

// The system's Program Files folder as the shell reports it now.
std::string ProgramFiles();
// <Program Files>\Tarnwick\Pellion Audio\WDM and the program in it.
std::string PanelFolder();
std::string PanelProgram();
