// Where the control panel lives: the driver starts it from there and Setup installs it there.
// The build reads both strings from this file for Setup and for the panel's file name
// (cmake/header_string.cmake), so keep each a plain literal on a line of its own.
#pragma once

// The folder below the system's Program Files folder, with the backslash that joins it on.
constexpr char kPanelFolder[] = "\\Tarnwick\\Pellion Audio\\WDM";
// The program's file name in that folder, with the backslash that joins it on.
constexpr char kPanelProgram[] = "\\Vexmoor.EXE";
