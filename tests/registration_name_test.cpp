// The registration entry points of a driver file stored under another name: the module is
// looked up by its fixed name, which no module of this process carries.
#include <gtest/gtest.h>

#include <windows.h>
#include <string>

#include "sim/twhdsim.h"
#include "tests/support/driver_module.h"
#include "tests/support/registration_state.h"

namespace {

TEST(RegistrationUnderAnotherName, BothEntryPointsFailWithoutWriting) {
    ASSERT_EQ(GetModuleHandleA("asiotwhd.dll"), nullptr);
    SavedRegistration saved;
    RemoveRegistration();
    const std::string copy = ProgramFolder() + "renamed_driver.dll";
    ASSERT_TRUE(CopyFileA((ProgramFolder() + "asiotwhd.dll").c_str(), copy.c_str(), FALSE));
    HMODULE module = LoadLibraryA(copy.c_str());
    ASSERT_NE(module, nullptr);
    auto entry = [&](const char* name) {
        return reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
    };
    TwSimReset();

    EXPECT_EQ(entry("DllRegisterServer")(), static_cast<HRESULT>(-1));
    EXPECT_EQ(entry("DllUnregisterServer")(), static_cast<HRESULT>(-1));
    ASSERT_EQ(TwSimMessageBoxCount(), 2);
    char text[128];
    char caption[64];
    UINT type;
    TwSimGetMessageBox(0, text, sizeof text, caption, sizeof caption, &type);
    EXPECT_STREQ(text, "Register Server failed (-101, 126)");  // ERROR_MOD_NOT_FOUND from the lookup
    EXPECT_STREQ(caption, "ASIO TWHDA Driver");
    TwSimGetMessageBox(1, text, sizeof text, caption, sizeof caption, &type);
    EXPECT_STREQ(text, "Unregister Server failed (-101)");
    EXPECT_FALSE(KeyPresent(HKEY_CLASSES_ROOT, ClassKeyPath()));
    EXPECT_FALSE(KeyPresent(HKEY_LOCAL_MACHINE, kAsioKeyPath));

    FreeLibrary(module);
    DeleteFileA(copy.c_str());
}

}  // namespace
