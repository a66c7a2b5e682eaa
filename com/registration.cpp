// Registration for COM and in the list of ASIO drivers, and its removal.
#include <windows.h>
#include <cstdio>
#include <cstring>

#include "com/registry_tree.h"
#include "common/driver_clsid.h"

namespace {

// Must match the file name the DLL is loaded under: GetModuleHandleA looks the module up by it,
// and a renamed copy ends in kNoModule.
constexpr char kModuleName[] = "asiotwhd.dll";
constexpr char kAsioKeyName[] = "ASIO TWHDA";
constexpr char kDescription[] = "ASIO TWHDA Driver";
constexpr char kThreadingModel[] = "Apartment";

// Codes shown in the failure message boxes; 0 means success. The registry steps of RegisterDriver
// share kRegistryFailure.
constexpr int kNoModule = -101;
constexpr int kNoModulePath = -102;
constexpr int kNoIdentifierText = -103;
constexpr int kNoAnsiIdentifier = -104;
constexpr int kRegistryFailure = -105;

// An identifier's text has 38 characters with its braces and hyphens, so it takes 39 bytes with
// the terminator.
constexpr int kMaxIdentifierText = 100;

// The first steps of both routines: the module's path in lower case and the class
// identifier's text in the ANSI code page.
int IdentifyModule(const CLSID& clsid, const char* module_name, bool report_out_of_memory,
                   char (&module_path)[kMaxRegistryText], char (&identifier)[kMaxIdentifierText]) {
    HMODULE module = GetModuleHandleA(module_name);
    if (!module) return kNoModule;
    // A path that fills the buffer was cut short, and a cut path names another file.
    const DWORD length = GetModuleFileNameA(module, module_path, kMaxRegistryText);
    if (length == 0 || length >= kMaxRegistryText) return kNoModulePath;
    // RegisterDriver lowers the registered path as well and compares the two with strcmp, so a
    // difference in case alone does not count as another file.
    CharLowerA(module_path);

    LPOLESTR text = nullptr;
    const HRESULT result = StringFromCLSID(clsid, &text);
    if (FAILED(result)) {
        // StringFromCLSID reports through its HRESULT, so the error is copied to where
        // DllRegisterServer reads it. UnregisterDriver passes false, as its message shows no
        // Windows error.
        if (report_out_of_memory && result == E_OUTOFMEMORY) SetLastError(ERROR_OUTOFMEMORY);
        return kNoIdentifierText;
    }
    // The length of -1 makes the conversion include the terminator. The text belongs to the COM
    // allocator and is freed whether or not the conversion worked.
    const int converted = WideCharToMultiByte(CP_ACP, 0, text, -1, identifier, kMaxIdentifierText, nullptr, nullptr);
    CoTaskMemFree(text);
    return converted ? 0 : kNoAnsiIdentifier;
}

// Writes two things: the class key that leads COM to the DLL, and the entry under SOFTWARE\ASIO
// where hosts find the class identifier. A step that returns a failure code leaves what was
// written before it in place.
int RegisterDriver(CLSID clsid, const char* module_name, const char* asio_key_name, const char* description,
                   const char* threading_model) {
    char module_path[kMaxRegistryText];
    char identifier[kMaxIdentifierText];
    const int code = IdentifyModule(clsid, module_name, true, module_path, identifier);
    if (code != 0) return code;

    char class_path[kMaxRegistryText];
    char server_path[kMaxRegistryText];
    snprintf(class_path, sizeof class_path, "%s\\%s", "CLSID", identifier);
    snprintf(server_path, sizeof server_path, "%s\\%s\\%s", "CLSID", identifier, "InprocServer32");

    // Stays false when the class key is missing or names another file, and the key is then built
    // anew. When it already names this module, the class key is left untouched.
    bool current = false;
    if (KeyExists(HKEY_CLASSES_ROOT, class_path)) {
        // One byte beyond the limit keeps a value of exactly the limit terminated.
        char registered[kMaxRegistryText + 1] = {};
        if (!ReadStringValue(HKEY_CLASSES_ROOT, server_path, nullptr, registered, kMaxRegistryText))
            return kRegistryFailure;
        CharLowerA(registered);
        current = strcmp(registered, module_path) == 0;
        // The old tree goes whole, so no value of the other registration survives beside the new
        // ones.
        if (!current && !DeleteKeyTree(HKEY_CLASSES_ROOT, "CLSID", identifier)) return kRegistryFailure;
    }
    if (!current) {
        // Parents come before children: EnsureSubkey creates one level under a parent that must
        // exist, and WriteStringValue opens its key without creating it.
        if (!EnsureSubkey(HKEY_CLASSES_ROOT, "CLSID", identifier)) return kRegistryFailure;
        if (!WriteStringValue(HKEY_CLASSES_ROOT, class_path, nullptr, description)) return kRegistryFailure;
        if (!EnsureSubkey(HKEY_CLASSES_ROOT, class_path, "InprocServer32")) return kRegistryFailure;
        if (!WriteStringValue(HKEY_CLASSES_ROOT, server_path, nullptr, module_path)) return kRegistryFailure;
        if (!WriteStringValue(HKEY_CLASSES_ROOT, server_path, "ThreadingModel", threading_model))
            return kRegistryFailure;
    }

    char asio_path[kMaxRegistryText];
    char list_path[kMaxRegistryText];
    char stale_path[kMaxRegistryText];
    snprintf(list_path, sizeof list_path, "%s\\%s", "SOFTWARE", "ASIO");
    snprintf(asio_path, sizeof asio_path, "%s\\%s\\%s", "SOFTWARE", "ASIO", asio_key_name);
    snprintf(stale_path, sizeof stale_path, "%s\\%s\\%s", "SOFTWARE", "ASIO", description);
    // An entry under the description's name is left from older installations; hosts would
    // list the driver twice.
    if (KeyExists(HKEY_LOCAL_MACHINE, stale_path)) DeleteKeyTree(HKEY_LOCAL_MACHINE, list_path, description);
    // The shared list key may be absent on a machine without ASIO drivers, and the driver's entry
    // can only be created beneath it.
    if (!KeyExists(HKEY_LOCAL_MACHINE, list_path) && !EnsureSubkey(HKEY_LOCAL_MACHINE, "SOFTWARE", "ASIO"))
        return kRegistryFailure;
    // Written even when the class key was current, so that a lost or altered entry is restored.
    if (!EnsureSubkey(HKEY_LOCAL_MACHINE, list_path, asio_key_name)) return kRegistryFailure;
    if (!WriteStringValue(HKEY_LOCAL_MACHINE, asio_path, "CLSID", identifier)) return kRegistryFailure;
    if (!WriteStringValue(HKEY_LOCAL_MACHINE, asio_path, "Description", description)) return kRegistryFailure;
    return 0;
}

// Returns a nonzero code only when IdentifyModule fails; absent keys count as done. Only this
// driver's entry is taken out of SOFTWARE\ASIO, and the list key stays for the other drivers.
int UnregisterDriver(CLSID clsid, const char* module_name, const char* asio_key_name) {
    char module_path[kMaxRegistryText];
    char identifier[kMaxIdentifierText];
    const int code = IdentifyModule(clsid, module_name, false, module_path, identifier);
    if (code != 0) return code;

    char class_path[kMaxRegistryText];
    char list_path[kMaxRegistryText];
    char asio_path[kMaxRegistryText];
    snprintf(class_path, sizeof class_path, "%s\\%s", "CLSID", identifier);
    snprintf(list_path, sizeof list_path, "%s\\%s", "SOFTWARE", "ASIO");
    snprintf(asio_path, sizeof asio_path, "%s\\%s\\%s", "SOFTWARE", "ASIO", asio_key_name);
    // Deletion failures are not reported: unregistration removes what it can.
    if (KeyExists(HKEY_CLASSES_ROOT, class_path)) DeleteKeyTree(HKEY_CLASSES_ROOT, "CLSID", identifier);
    if (!KeyExists(HKEY_LOCAL_MACHINE, list_path)) return 0;
    if (KeyExists(HKEY_LOCAL_MACHINE, asio_path)) DeleteKeyTree(HKEY_LOCAL_MACHINE, list_path, asio_key_name);
    return 0;
}

}  // namespace

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
    const int code = RegisterDriver(CLSID_AsioTwHda, kModuleName, kAsioKeyName, kDescription, kThreadingModel);
    if (code == 0) return 0;
    // Read at once, before formatting and the message box can change it. If creating the class key
    // is denied, for example, the code is -105 and the error 5, shown as "Register Server failed
    // (-105, 5)".
    const DWORD error = GetLastError();
    char text[128] = {};
    snprintf(text, sizeof text, "Register Server failed (%d, %u)", code, static_cast<unsigned>(error));
    MessageBoxA(nullptr, text, kDescription, MB_OK);
    // As an HRESULT, -1 has the sign bit set, so FAILED holds for it.
    return -1;
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
    const int code = UnregisterDriver(CLSID_AsioTwHda, kModuleName, kAsioKeyName);
    if (code == 0) return 0;
    char text[128] = {};
    snprintf(text, sizeof text, "Unregister Server failed (%d)", code);
    MessageBoxA(nullptr, text, kDescription, MB_OK);
    return -1;
}
