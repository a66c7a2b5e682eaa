/*
 * Creates a driver object from its registry entry through COM, or straight from a module's class
 * factory, and unregisters a module through its own export. The two paths that take a driver name
 * look it up among the installed ones first. Each failure puts the step that failed into *error
 * and returns null or false. COM is not initialised here, so the calling thread must have done
 * that before it opens a registered driver.
 */
#include "host/driver_open.h"

#include <windows.h>
#include <cstdio>

#include "common/driver_clsid.h"
#include "host/driver_list.h"
#include "host/output.h"
#include "host/system_error.h"
#include "host/utf8.h"

namespace {

// The name must match exactly, case included. The names passed over are collected on the way, so
// that a miss can tell the user what --driver would accept.
bool FindRegistered(const std::string& name, InstalledDriver* found, std::string* error) {
    std::string installed;
    for (const InstalledDriver& driver : InstalledDrivers()) {
        if (driver.name == name) {
            *found = driver;
            return true;
        }
        installed += (installed.empty() ? "\"" : ", \"") + driver.name + "\"";
    }
    *error = "no driver \"" + name + "\" under HKLM\\SOFTWARE\\ASIO; --driver takes one of the installed: " +
             (installed.empty() ? std::string("none (register one with regsvr32)") : installed);
    return false;
}

// Through void (*)(), the one function type that converts to any other without a warning.
template <typename Function>
Function Export(HMODULE module, const char* name) {
    // Null when the module has no such export, so callers test the result before calling it.
    // `Function` must state the export's real signature and calling convention, since the casts
    // check neither.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

}  // namespace

IASIO* OpenRegisteredDriver(const std::string& name, std::string* error) {
    InstalledDriver driver;
    if (!FindRegistered(name, &driver, error)) return nullptr;
    CLSID clsid;
    if (CLSIDFromString(WideFromUtf8(driver.clsid).c_str(), &clsid) != NOERROR) {
        *error = "the registered CLSID \"" + driver.clsid + "\" is not a class identifier";
        return nullptr;
    }
    // Loaded here first, so that a module that does not load is reported in the loader's words
    // (COM's own for it, "Access denied", names no reason), and loaded once: a module whose
    // initialisation fails may say why each time it is tried.
    HMODULE module = driver.module.empty() ? nullptr : LoadLibraryW(WideFromUtf8(driver.module).c_str());
    // An entry without a module path is not refused here: CoCreateInstance still gets its try and
    // reports the outcome.
    if (!driver.module.empty() && !module) {
        // Read before the message is put together, because later system calls can overwrite the
        // thread's last error.
        const DWORD code = GetLastError();
        *error = "loading " + driver.module + " fails: " + SystemMessage(code);
        if (code == ERROR_DLL_INIT_FAILED)
            *error += "; the module, or a DLL it needs, failed while starting up (this is not about access "
                      "rights); if it said why, that is the line just above";
        return nullptr;
    }
    // ASIO's convention: the class identifier doubles as the interface identifier of IASIO.
    IASIO* asio = nullptr;
    HRESULT result = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, clsid, reinterpret_cast<void**>(&asio));
    // Gives back only the reference taken above. COM holds its own on the module it loaded for the
    // object, so the code stays mapped while the driver is in use.
    if (module) FreeLibrary(module);
    if (FAILED(result) || !asio) {
        *error = "CoCreateInstance failed: " + SystemMessage(result);
        return nullptr;
    }
    return asio;
}

IASIO* OpenDriverModule(const std::string& path, std::string* error) {
    HMODULE module = LoadLibraryW(WideFromUtf8(path).c_str());
    if (!module) {
        *error = "cannot load " + path + ": " + SystemMessage(GetLastError());
        return nullptr;
    }
    auto get_class_object = Export<HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**)>(module, "DllGetClassObject");
    if (!get_class_object) {
        *error = path + " exports no DllGetClassObject";
        return nullptr;
    }
    IClassFactory* factory = nullptr;
    // The class asked for is fixed, so this path opens only modules that serve CLSID_AsioTwHda,
    // whatever their file name.
    HRESULT result = get_class_object(CLSID_AsioTwHda, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(result) || !factory) {
        *error = "DllGetClassObject failed: " + SystemMessage(result);
        return nullptr;
    }
    IASIO* asio = nullptr;
    result = factory->CreateInstance(nullptr, CLSID_AsioTwHda, reinterpret_cast<void**>(&asio));
    // Released before the result is looked at, so that success and failure both let go of the
    // factory; the created object does not depend on it.
    factory->Release();
    if (FAILED(result) || !asio) {
        *error = "IClassFactory::CreateInstance failed: " + SystemMessage(result);
        return nullptr;
    }
    return asio;
}

bool UnregisterDriverModule(const std::string& name, std::string* error) {
    InstalledDriver driver;
    if (!FindRegistered(name, &driver, error)) return false;
    if (driver.module.empty()) {
        *error = "no module registered for " + driver.clsid;
        return false;
    }
    HMODULE module = LoadLibraryW(WideFromUtf8(driver.module).c_str());
    if (!module) {
        *error = "cannot load " + driver.module + ": " + SystemMessage(GetLastError());
        return false;
    }
    auto unregister = Export<HRESULT(STDAPICALLTYPE*)()>(module, "DllUnregisterServer");
    // A missing export becomes E_NOTIMPL and takes the same failure path as a call that failed.
    HRESULT result = unregister ? unregister() : E_NOTIMPL;
    // `unregister` points into the module and must not be called after this.
    FreeLibrary(module);
    if (FAILED(result)) {
        *error = "DllUnregisterServer of " + driver.module + " failed: " + SystemMessage(result);
        return false;
    }
    Print("unregistered %s (%s)\n", driver.module.c_str(), driver.clsid.c_str());
    return true;
}
