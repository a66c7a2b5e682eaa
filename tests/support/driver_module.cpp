/*
 * Loads driver DLLs that lie beside the test program and creates drivers from them. TestDriver
 * looks up the exports and caches them by relative path, CreateDriver goes through the class
 * factory they give, and CreateInitializedDriver adds the call of init. A failed step reaches the
 * caller as a null pointer, never as a half-made driver.
 */
#include "tests/support/driver_module.h"

#include <map>
#include <string>

#include "common/driver_clsid.h"

std::string ProgramFolder() {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    // Cuts after the last backslash: "C:\t\run.exe" gives "C:\t\". Without a backslash npos + 1
    // wraps to 0 and the result is empty.
    return folder.substr(0, folder.find_last_of('\\') + 1);
}

const DriverModule& TestDriver(const char* relative_path) {
    static std::map<std::string, DriverModule> modules;
    // A map does not move its elements when others are added, so references returned earlier stay
    // valid. A new entry starts with null members; after a failed load it stays so, and the next
    // call tries again.
    DriverModule& module = modules[relative_path];
    if (!module.module) {
        module.module = LoadLibraryA((ProgramFolder() + relative_path).c_str());
        if (!module.module) return module;
        // Through void (*)(), the one function type that converts to any other without a warning.
        auto find = [&](const char* name) { return reinterpret_cast<void (*)()>(GetProcAddress(module.module, name)); };
        module.DllGetClassObject = reinterpret_cast<decltype(module.DllGetClassObject)>(find("DllGetClassObject"));
        module.DllCanUnloadNow = reinterpret_cast<decltype(module.DllCanUnloadNow)>(find("DllCanUnloadNow"));
        module.DllRegisterServer = reinterpret_cast<decltype(module.DllRegisterServer)>(find("DllRegisterServer"));
        module.DllUnregisterServer =
            reinterpret_cast<decltype(module.DllUnregisterServer)>(find("DllUnregisterServer"));
    }
    return module;
}

DriverPtr CreateDriver(const DriverModule& module) {
    if (!module.DllGetClassObject) return nullptr;
    IClassFactory* factory = nullptr;
    if (module.DllGetClassObject(CLSID_AsioTwHda, IID_IClassFactory, reinterpret_cast<void**>(&factory)) != S_OK)
        return nullptr;
    IASIO* driver = nullptr;
    HRESULT result = factory->CreateInstance(nullptr, CLSID_AsioTwHda, reinterpret_cast<void**>(&driver));
    // Released whether or not CreateInstance succeeded; a created driver has its own reference,
    // which DriverPtr takes over.
    factory->Release();
    return DriverPtr(result == S_OK ? driver : nullptr);
}

DriverPtr CreateInitializedDriver() {
    DriverPtr driver = CreateDriver();
    if (driver && driver->init(nullptr) != ASIOTrue) driver.reset();
    return driver;
}

std::string ErrorMessage(IASIO* driver) {
    char text[128] = {};
    driver->getErrorMessage(text);
    return text;
}
