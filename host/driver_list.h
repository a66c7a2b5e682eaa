// The ASIO drivers installed on the machine, as hosts find them under HKLM\SOFTWARE\ASIO.
#pragma once

#include <string>
#include <vector>

struct InstalledDriver {
    std::string name;         // the subkey's name
    std::string clsid;        // its "CLSID" value
    std::string description;  // its "Description" value
    std::string module;       // the InprocServer32 path registered for that class
};

std::vector<InstalledDriver> InstalledDrivers();
void PrintInstalledDrivers(const std::vector<InstalledDriver>& drivers);
