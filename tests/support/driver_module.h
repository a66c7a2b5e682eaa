// The driver DLL under test, loaded from beside the test program, and drivers created
// through its class factory as a host creates them.
#pragma once

#include <windows.h>
#include <memory>

#include "asio/asio.h"

struct DriverModule {
    HMODULE module;
    HRESULT(STDAPICALLTYPE* DllGetClassObject)(REFCLSID clsid, REFIID iid, void** out);
    HRESULT(STDAPICALLTYPE* DllCanUnloadNow)();
    HRESULT(STDAPICALLTYPE* DllRegisterServer)();
    HRESULT(STDAPICALLTYPE* DllUnregisterServer)();
};

// The module at `relative_path` from the test program's folder, loaded once per process;
// the default is the test build of the driver.
const DriverModule& TestDriver(const char* relative_path = "asiotwhd.dll");

// The folder of the running test program, with a trailing backslash.
std::string ProgramFolder();

struct ReleaseDriver {
    void operator()(IASIO* driver) const { driver->Release(); }
};
using DriverPtr = std::unique_ptr<IASIO, ReleaseDriver>;

// A new driver through DllGetClassObject and CreateInstance; null when creation failed.
DriverPtr CreateDriver(const DriverModule& module = TestDriver());
// A new driver that has passed init against the simulated codec; null when init failed.
DriverPtr CreateInitializedDriver();

// The driver's current error message.
std::string ErrorMessage(IASIO* driver);
