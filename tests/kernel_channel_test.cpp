// Finding and opening the kernel driver's device, seen through init and the simulated device
// set, and the info request reaching the simulated kernel driver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/kernel_protocol.h"
#include "sim/twhdsim.h"
#include "tests/support/driver_module.h"

namespace {

// Expected whenever the search for the device fails, whatever the cause, so the tests tell the
// causes apart by the last error instead.
constexpr char kNoPath[] = "ASIO init() failure: can't determine device path";

// Callers use this after RunInit has released its driver, so the simulation must still report the
// path once the handle is closed. An empty string means that no path was opened. The buffer is
// well above the longest path tried here, 400 characters, so comparisons see the whole path.
std::string OpenedKernelPath() {
    char path[1024];
    TwSimOpenedKernelPath(path, sizeof path);
    return path;
}

// A device path of exactly `length` characters.
std::string PathOfLength(size_t length, char fill = 'k') {
    // The prefix takes 14 characters, so a length of 40 adds 26 fill characters. A length below 14
    // would wrap the unsigned subtraction below and make the string constructor throw.
    std::string path = "\\\\?\\root#asio#";
    path += std::string(length - path.size(), fill);
    return path;
}

TwSimCounters Counters() {
    TwSimCounters counters;
    TwSimGetCounters(&counters);
    return counters;
}

struct InitResult {
    bool succeeded;
    DWORD last_error;
    std::string message;
};

// Creates a driver, calls init once and releases the driver on return, so handles and device sets
// should be closed again by the time the caller looks at the result.
InitResult RunInit() {
    DriverPtr driver = CreateDriver();
    EXPECT_TRUE(driver);
    // EXPECT_TRUE only records the failure, and ASSERT_TRUE can't be used in a function that
    // returns a value, hence this separate exit.
    if (!driver) return {false, 0, ""};
    SetLastError(0);
    const bool succeeded = driver->init(nullptr) == ASIOTrue;
    // Read straight after init, because asking the driver for its message or releasing it could
    // overwrite the thread's last error.
    const DWORD error = GetLastError();
    return {succeeded, error, ErrorMessage(driver.get())};
}

class KernelChannel : public ::testing::Test {
protected:
    void SetUp() override {
        TwSimReset();
        // A fatal failure here makes the framework skip the test body, which could not create a
        // driver without this entry point.
        ASSERT_NE(TestDriver().DllGetClassObject, nullptr);
    }
    void TearDown() override {
        // The counts are read before the reset, while they still show what the test left open.
        EXPECT_EQ(Counters().open_device_sets, 0) << "every device set is released";
        EXPECT_EQ(Counters().open_kernel_handles, 0);
        TwSimReset();
    }
};

TEST_F(KernelChannel, NoDeviceWithTheInterfaceIsNotFound) {
    const std::vector<std::vector<const GUID*>> device_sets = {
        {},
        {&kKsCategoryAudio},
        {&kCodecDeviceInterfaceClass, &kKsCategoryAudio},
    };
    for (size_t i = 0; i < device_sets.size(); ++i) {
        SCOPED_TRACE(i);
        TwSimReset();
        // The reset brings back a default device that has the kernel driver's interface, so it
        // must be removed after each reset for the case's own devices to be the only ones.
        TwSimClearDevices();
        for (const GUID* interface_class : device_sets[i])
            TwSimAddInterface(TwSimAddDevice(), interface_class, PathOfLength(40).c_str());
        const InitResult result = RunInit();
        EXPECT_FALSE(result.succeeded);
        EXPECT_EQ(result.last_error, static_cast<DWORD>(ERROR_NOT_FOUND));
        EXPECT_EQ(result.message, kNoPath);
        EXPECT_EQ(TwSimRequestCount(), 0);
    }
}

TEST_F(KernelChannel, PathMustFitTheBufferWhole) {
    // The limit of 260 includes the terminating null: 259 characters need 260 bytes and fit, while
    // 260 characters need 261 and are refused.
    for (size_t length : {259u, 260u, 261u, 400u}) {
        SCOPED_TRACE(length);
        TwSimReset();
        TwSimClearDevices();
        const std::string path = PathOfLength(length);
        TwSimAddInterface(TwSimAddDevice(), &kKernelDriverInterfaceClass, path.c_str());
        const InitResult result = RunInit();
        if (length < 260) {
            EXPECT_TRUE(result.succeeded);
            EXPECT_EQ(OpenedKernelPath(), path);
        } else {
            EXPECT_FALSE(result.succeeded);
            EXPECT_EQ(result.last_error, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
            EXPECT_EQ(result.message, kNoPath);
            EXPECT_EQ(OpenedKernelPath(), "") << "a cut path is never opened";
        }
    }
}

TEST_F(KernelChannel, FirstDeviceWithTheInterfaceIsOpened) {
    const std::string a = PathOfLength(60, 'a'), b = PathOfLength(60, 'b'), c = PathOfLength(60, 'c');
    struct Interface {
        const GUID* interface_class;
        std::string path;
    };
    // The outer list holds devices in search order, each inner list one device's interfaces. The
    // fill letter in the opened path shows which was chosen: in the last case c and b belong to
    // other classes, so a is opened.
    const struct Case {
        const char* what;
        std::vector<std::vector<Interface>> devices;
        std::string opened;
    } cases[] = {
        {"two devices", {{{&kKernelDriverInterfaceClass, a}}, {{&kKernelDriverInterfaceClass, b}}}, a},
        {"a device without it comes first",
         {{{&kKsCategoryAudio, c}}, {}, {{&kKernelDriverInterfaceClass, b}}},
         b},
        {"the interface twice on one device",
         {{{&kKernelDriverInterfaceClass, a}, {&kKernelDriverInterfaceClass, b}}},
         a},
        {"after interfaces of other classes",
         {{{&kCodecDeviceInterfaceClass, c}, {&kKsCategoryAudio, b}, {&kKernelDriverInterfaceClass, a}}},
         a},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        TwSimReset();
        TwSimClearDevices();
        for (const auto& device : test.devices) {
            const int index = TwSimAddDevice();
            for (const Interface& iface : device) TwSimAddInterface(index, iface.interface_class, iface.path.c_str());
        }
        EXPECT_TRUE(RunInit().succeeded);
        EXPECT_EQ(OpenedKernelPath(), test.opened);
    }
}

TEST_F(KernelChannel, FailingSetupCallsEndTheSearchWithTheirError) {
    // Errors come through init unchanged except one: running out of devices is the normal end of
    // the search, so ERROR_NO_MORE_ITEMS from SetupDiEnumDeviceInfo is reported as
    // ERROR_NOT_FOUND.
    const struct Case {
        const char* function;
        DWORD error;
        DWORD reported;
    } cases[] = {
        {"SetupDiGetClassDevsA", ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
        {"SetupDiEnumDeviceInfo", ERROR_INVALID_DATA, ERROR_INVALID_DATA},
        {"SetupDiEnumDeviceInfo", ERROR_NO_MORE_ITEMS, ERROR_NOT_FOUND},
        {"SetupDiEnumDeviceInterfaces", ERROR_INVALID_DATA, ERROR_INVALID_DATA},
        {"SetupDiGetDeviceInterfaceDetailW", ERROR_INVALID_USER_BUFFER, ERROR_INVALID_USER_BUFFER},
        {"SetupDiGetDeviceInterfaceDetailA", ERROR_NOT_ENOUGH_MEMORY, ERROR_NOT_ENOUGH_MEMORY},
        {"SetupDiGetDeviceInterfaceDetailA", ERROR_INSUFFICIENT_BUFFER, ERROR_INSUFFICIENT_BUFFER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.function) + " " + std::to_string(c.error));
        TwSimReset();
        TwSimInjectFailure(c.function, 1, c.error);
        const InitResult result = RunInit();
        EXPECT_FALSE(result.succeeded);
        EXPECT_EQ(result.last_error, c.reported);
        EXPECT_EQ(result.message, kNoPath);
        EXPECT_EQ(OpenedKernelPath(), "");
    }
}

// ERROR_NO_MORE_ITEMS from the interface query only means that this device has no match, so the
// search goes on: a is passed over and b opened. Another error from the same call, such as
// ERROR_INVALID_DATA, ends the search.
TEST_F(KernelChannel, DeviceWhoseInterfaceQueryEndsIsSkipped) {
    const std::string a = PathOfLength(50, 'a'), b = PathOfLength(50, 'b');
    TwSimClearDevices();
    TwSimAddInterface(TwSimAddDevice(), &kKernelDriverInterfaceClass, a.c_str());
    TwSimAddInterface(TwSimAddDevice(), &kKernelDriverInterfaceClass, b.c_str());
    TwSimInjectFailure("SetupDiEnumDeviceInterfaces", 1, ERROR_NO_MORE_ITEMS);
    EXPECT_TRUE(RunInit().succeeded);
    EXPECT_EQ(OpenedKernelPath(), b);
}

TEST_F(KernelChannel, InfoRequestReachesTheKernelDriver) {
    // The first two numbers are what getChannels must give back below, 5 inputs and 7 outputs;
    // being unequal, they would also reveal a swap.
    TwSimCodec codec = {5, 7, 0x41, 0};
    TwSimSetCodec(&codec);
    DriverPtr driver = CreateInitializedDriver();
    ASSERT_TRUE(driver);
    EXPECT_EQ(OpenedKernelPath(), TwSimDefaultKernelPath());

    // Fatal on a mismatch, since request 0 is read next.
    ASSERT_EQ(TwSimRequestCount(), 1);
    TwSimRequest request;
    ASSERT_TRUE(TwSimGetRequest(0, &request));
    EXPECT_EQ(request.code, 0x2F2900u);
    EXPECT_EQ(request.input_size, 0u);
    EXPECT_EQ(request.output_size, 12u);
    EXPECT_TRUE(request.succeeded);

    // The reply landed where the queries read it.
    long inputs = 0, outputs = 0;
    EXPECT_EQ(driver->getChannels(&inputs, &outputs), ASE_OK);
    EXPECT_EQ(inputs, 5);
    EXPECT_EQ(outputs, 7);
    EXPECT_EQ(driver->canSampleRate(8000.0), ASE_OK);
    EXPECT_EQ(driver->canSampleRate(48000.0), ASE_OK);
    EXPECT_EQ(driver->canSampleRate(44100.0), ASE_NoClock);
    // The driver keeps its one handle open for as long as it lives; releasing it must bring the
    // count to zero, which TearDown checks.
    EXPECT_EQ(Counters().open_kernel_handles, 1);
    driver.reset();
}

}  // namespace
