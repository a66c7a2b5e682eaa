// Where the driver starts its control panel from, for the host to say so when it is missing.
#pragma once

#include <string>

// The control panel's program under Program Files as this process sees that folder.
std::string DriverPanelProgram();
