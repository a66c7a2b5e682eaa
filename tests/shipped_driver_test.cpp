// The shipped driver on Wine's own SetupAPI, where no codec exists. This program loads only
// the shipped DLL: the test build has the same module name and must not share the process.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/driver_module.h"
#include "tests/support/not_initialized.h"

namespace {

const DriverModule& ShippedDriver() { return TestDriver("..\\ship\\asiotwhd.dll"); }

TEST(ShippedDriver, IsTheOneLoaded) {
    ASSERT_NE(ShippedDriver().module, nullptr);
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(ShippedDriver().module, path, MAX_PATH);
    const std::string file(path, length);
    const std::string tail = "\\ship\\asiotwhd.dll";
    ASSERT_GE(file.size(), tail.size());
    EXPECT_EQ(lstrcmpiA(file.substr(file.size() - tail.size()).c_str(), tail.c_str()), 0) << file;
}

TEST(ShippedDriver, InitFindsNoCodecAndQueriesAnswerNotInitialized) {
    DriverPtr driver = CreateDriver(ShippedDriver());
    ASSERT_TRUE(driver);
    SetLastError(0);
    EXPECT_EQ(driver->init(nullptr), ASIOFalse);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
    EXPECT_EQ(ErrorMessage(driver.get()), "ASIO init() failure: can't determine device path");
    ExpectNotInitialized(driver.get());

    char name[32] = {};
    driver->getDriverName(name);
    EXPECT_STREQ(name, "TWHDA ASIO");
    EXPECT_EQ(driver->getDriverVersion(), 1);
    driver.reset();
    EXPECT_EQ(ShippedDriver().DllCanUnloadNow(), S_OK);
}

}  // namespace
