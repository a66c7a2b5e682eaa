// Where the driver starts its control panel from, for the host to say so when it is missing.
#pragma once

#include <string>

// <Program Files>\Tarnwick\Pellion Audio\WDM\Vexmoor.EXE as this process sees Program Files.
std::string DriverPanelProgram();
