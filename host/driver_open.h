// Creating the driver object as a host does: through COM from the registry entry, or from a
// module loaded directly through its DllGetClassObject.
#pragma once

#include <string>

#include "asio/asio.h"

// The driver installed under `name` in HKLM\SOFTWARE\ASIO, created with CoCreateInstance and
// the class identifier as the interface identifier. Null with *error set when that fails.
IASIO* OpenRegisteredDriver(const std::string& name, std::string* error);

// The driver created through DllGetClassObject of the module at `path`; the module stays
// loaded for the life of the process. Null with *error set when that fails.
IASIO* OpenDriverModule(const std::string& path, std::string* error);

// Calls DllUnregisterServer of the module registered for the class of the driver installed
// under `name`. False with *error set when there is none or the call fails.
bool UnregisterDriverModule(const std::string& name, std::string* error);
