#include "host/driver_open.h"

#include <windows.h>
#include <cstdio>

#include "com/driver_clsid.h"
#include "host/driver_list.h"

namespace {

std::string Hex(HRESULT result) {
    char text[16];
    snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
    return text;
}

bool FindRegistered(InstalledDriver* found, std::string* error) {
    for (const InstalledDriver& driver : InstalledDrivers()) {
        if (driver.name != kDriverKeyName) continue;
        *found = driver;
        return true;
    }
    *error = std::string("no driver \"") + kDriverKeyName + "\" under HKLM\\SOFTWARE\\ASIO (not registered)";
    return false;
}

// Through void (*)(), the one function type that converts to any other without a warning.
template <typename Function>
Function Export(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

}  // namespace

IASIO* OpenRegisteredDriver(std::string* error) {
    InstalledDriver driver;
    if (!FindRegistered(&driver, error)) return nullptr;
    wchar_t text[64];
    MultiByteToWideChar(CP_ACP, 0, driver.clsid.c_str(), -1, text, 64);
    CLSID clsid;
    if (CLSIDFromString(text, &clsid) != NOERROR) {
        *error = "the registered CLSID \"" + driver.clsid + "\" is not a class identifier";
        return nullptr;
    }
    // ASIO's convention: the class identifier doubles as the interface identifier of IASIO.
    IASIO* asio = nullptr;
    HRESULT result = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, clsid, reinterpret_cast<void**>(&asio));
    if (FAILED(result) || !asio) {
        *error = "CoCreateInstance failed with " + Hex(result);
        return nullptr;
    }
    return asio;
}

IASIO* OpenDriverModule(const std::string& path, std::string* error) {
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module) {
        *error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
        return nullptr;
    }
    auto get_class_object = Export<HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**)>(module, "DllGetClassObject");
    if (!get_class_object) {
        *error = path + " exports no DllGetClassObject";
        return nullptr;
    }
    IClassFactory* factory = nullptr;
    HRESULT result = get_class_object(CLSID_AsioTwHda, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(result) || !factory) {
        *error = "DllGetClassObject failed with " + Hex(result);
        return nullptr;
    }
    IASIO* asio = nullptr;
    result = factory->CreateInstance(nullptr, CLSID_AsioTwHda, reinterpret_cast<void**>(&asio));
    factory->Release();
    if (FAILED(result) || !asio) {
        *error = "IClassFactory::CreateInstance failed with " + Hex(result);
        return nullptr;
    }
    return asio;
}

bool UnregisterDriverModule(std::string* error) {
    InstalledDriver driver;
    if (!FindRegistered(&driver, error)) return false;
    if (driver.module.empty()) {
        *error = "no module registered for " + driver.clsid;
        return false;
    }
    HMODULE module = LoadLibraryA(driver.module.c_str());
    if (!module) {
        *error = "cannot load " + driver.module + " (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    auto unregister = Export<HRESULT(STDAPICALLTYPE*)()>(module, "DllUnregisterServer");
    HRESULT result = unregister ? unregister() : E_NOTIMPL;
    FreeLibrary(module);
    if (FAILED(result)) {
        *error = "DllUnregisterServer of " + driver.module + " failed with " + Hex(result);
        return false;
    }
    printf("unregistered %s (%s)\n", driver.module.c_str(), driver.clsid.c_str());
    return true;
}
