// init against the simulated codec: each failure with its message, what it leaves behind and
// the thread's last error; the retry; the one-time success; the power window class.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/kernel_protocol.h"
#include "sim/twhdsim.h"
#include "tests/support/driver_module.h"
#include "tests/support/not_initialized.h"

namespace {

// Registered by init and unregistered when the registering driver object is released, so its
// presence also tells whether such an object is still alive.
constexpr char kPowerClass[] = "tw_asio_power_window_class";
constexpr char kClassMessage[] = "ASIO init() failure: unable to initialize power event window class";

// A snapshot: the expectations call it afresh each time, since every init and release may change
// the counts.
TwSimCounters Counters() {
    TwSimCounters counters;
    TwSimGetCounters(&counters);
    return counters;
}

// Looks the class up under the program's own module handle, not the driver DLL's. `found` is
// overwritten even when the class is missing, so it is only worth reading after a true result.
bool PowerClassRegistered(WNDCLASSA* found = nullptr) {
    WNDCLASSA window_class = {};
    const bool registered = GetClassInfoA(GetModuleHandleA(nullptr), kPowerClass, &window_class) != FALSE;
    if (found) *found = window_class;
    return registered;
}

class Init : public ::testing::Test {
protected:
    // The class name is shared by the whole process, so one left registered would make init report
    // kClassMessage in a test that expects no message.
    void SetUp() override {
        TwSimReset();
        ASSERT_NE(TestDriver().DllGetClassObject, nullptr);
        ASSERT_FALSE(PowerClassRegistered()) << "a driver of an earlier test is still alive";
    }
    // The drivers are locals of the test bodies, so they are released before the simulation is
    // reset here.
    void TearDown() override { TwSimReset(); }
};

TEST_F(Init, FailureLeavesNothingOpenAndCanBeRetried) {
    // `arrange` runs on a freshly reset simulation, before the driver object is created;
    // `last_error` is what GetLastError must give straight after the failed init.
    const struct Case {
        const char* what;
        std::function<void()> arrange;
        const char* message;
        DWORD last_error;
    } cases[] = {
        {"no codec", [] { TwSimClearDevices(); }, "ASIO init() failure: can't determine device path",
         ERROR_NOT_FOUND},
        {"device cannot be opened", [] { TwSimInjectFailure("CreateFileA", 1, ERROR_ACCESS_DENIED); },
         "ASIO init() failure: can't access kernel driver", ERROR_ACCESS_DENIED},
        {"kernel driver refuses the info request",
         [] { TwSimInjectFailure("IOCTL_ASIO_GET_INFO", 1, ERROR_INVALID_FUNCTION); },
         "ASIO init() failure: invalid kernel driver version", ERROR_INVALID_FUNCTION},
        {"kernel driver reports more channels than a direction holds",
         [] {
             // Read, changed and written back so that only the output count differs. No failure is
             // injected: the count of 33 alone must make init fail.
             TwSimCodec codec;
             TwSimGetCodec(&codec);
             codec.output_channels = 33;
             TwSimSetCodec(&codec);
         },
         "ASIO init() failure: invalid kernel driver version", ERROR_INVALID_DATA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TwSimReset();
        c.arrange();
        DriverPtr driver = CreateDriver();
        ASSERT_TRUE(driver);

        // Cleared so that a value left by an earlier call cannot pass for init's. GetLastError
        // then has to come before the other checks, whose calls could change it.
        SetLastError(0);
        EXPECT_EQ(driver->init(nullptr), ASIOFalse);
        EXPECT_EQ(GetLastError(), c.last_error);
        EXPECT_EQ(ErrorMessage(driver.get()), c.message);
        // The driver object is still alive here, so the failed init itself must have closed the
        // device, not the release.
        EXPECT_EQ(Counters().open_kernel_handles, 0) << "the device must be closed again";
        EXPECT_EQ(Counters().open_device_sets, 0);
        EXPECT_FALSE(PowerClassRegistered());
        ExpectNotInitialized(driver.get());

        // Still Loaded: with the codec back, the next init starts afresh and succeeds.
        TwSimReset();
        // Taken afresh instead of reusing c.message, because the calls in ExpectNotInitialized
        // came in between.
        const std::string before = ErrorMessage(driver.get());
        ASSERT_EQ(driver->init(nullptr), ASIOTrue);
        EXPECT_EQ(ErrorMessage(driver.get()), before) << "success never clears the message";
        // The reset also cleared the request record, so this one request is the retry's, even in
        // the case where the first init had sent one that was refused.
        EXPECT_EQ(TwSimCountRequests(IOCTL_ASIO_GET_INFO), 1);
        EXPECT_EQ(Counters().open_kernel_handles, 1);
        long inputs = 0, outputs = 0;
        EXPECT_EQ(driver->getChannels(&inputs, &outputs), ASE_OK);
    }
}

TEST_F(Init, SecondInitTouchesNothing) {
    DriverPtr driver = CreateInitializedDriver();
    ASSERT_TRUE(driver);
    driver->outputReady();  // leaves a message that a second init must not touch
    const std::string message = ErrorMessage(driver.get());
    const int requests = TwSimRequestCount();

    // Not even the device set is looked at again.
    TwSimClearDevices();
    TwSimInjectFailure("SetupDiGetClassDevsA", 0, ERROR_ACCESS_DENIED);
    // An init that searched for the codec again would fail now, as in the "no codec" case above,
    // so success can only come from what the first init left.
    EXPECT_EQ(driver->init(nullptr), ASIOTrue);
    EXPECT_EQ(TwSimRequestCount(), requests);
    EXPECT_EQ(ErrorMessage(driver.get()), message);
    EXPECT_EQ(Counters().open_kernel_handles, 1);
    long inputs = 0, outputs = 0;
    EXPECT_EQ(driver->getChannels(&inputs, &outputs), ASE_OK);
    // The simulated codec has been removed by now, yet its channel counts still stand.
    EXPECT_EQ(inputs, 2);
    EXPECT_EQ(outputs, 8);
}

TEST_F(Init, SendsOneInfoRequestAndRegistersThePowerClass) {
    DriverPtr driver = CreateDriver();
    ASSERT_TRUE(driver);
    ASSERT_EQ(driver->init(nullptr), ASIOTrue);
    EXPECT_EQ(ErrorMessage(driver.get()), "");

    ASSERT_EQ(TwSimRequestCount(), 1);
    TwSimRequest request;
    ASSERT_TRUE(TwSimGetRequest(0, &request));
    EXPECT_EQ(request.code, IOCTL_ASIO_GET_INFO);
    EXPECT_TRUE(request.succeeded);

    WNDCLASSA window_class;
    ASSERT_TRUE(PowerClassRegistered(&window_class));
    EXPECT_EQ(window_class.cbWndExtra, 4);
    EXPECT_EQ(window_class.cbClsExtra, 0);
    EXPECT_EQ(window_class.style, 0u);
    EXPECT_EQ(window_class.hIcon, nullptr);
    EXPECT_EQ(window_class.hCursor, nullptr);
    EXPECT_EQ(window_class.hbrBackground, nullptr);
    EXPECT_EQ(window_class.lpszMenuName, nullptr);

    // The last release closes the device and unregisters the class.
    driver.reset();
    EXPECT_EQ(Counters().open_kernel_handles, 0);
    EXPECT_FALSE(PowerClassRegistered());
}

// A failed class registration, unlike the failures in the table above, does not fail init: it
// still returns ASIOTrue, and only the message tells.
TEST_F(Init, SecondObjectOfTheProcessCannotRegisterThePowerClass) {
    DriverPtr first = CreateInitializedDriver();
    ASSERT_TRUE(first);
    DriverPtr second = CreateDriver();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->init(nullptr), ASIOTrue);
    EXPECT_EQ(ErrorMessage(second.get()), kClassMessage);
    EXPECT_EQ(ErrorMessage(first.get()), "");
    long inputs = 0, outputs = 0;
    EXPECT_EQ(second->getChannels(&inputs, &outputs), ASE_OK) << "the second object is Initialized";
    // Each object opens a device handle of its own, with or without the class.
    EXPECT_EQ(Counters().open_kernel_handles, 2);

    // The class belongs to the first object: its release unregisters it, the second's touches nothing.
    first.reset();
    // The second object is still alive, but it does not take the registration over.
    EXPECT_FALSE(PowerClassRegistered());
    second.reset();
    EXPECT_EQ(Counters().open_kernel_handles, 0);

    // With both objects gone the name is free again, so a new object registers it without a
    // message.
    DriverPtr third = CreateInitializedDriver();
    ASSERT_TRUE(third);
    EXPECT_EQ(ErrorMessage(third.get()), "");
    EXPECT_TRUE(PowerClassRegistered());
}

}  // namespace
