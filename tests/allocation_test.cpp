// Every allocation of the driver refused in turn: the class factory, the driver object, the
// troubleshooting log's memory, the device path's detail record, the host and stream buffers,
// the control panel's process record, the mixer search's records and the registry tree's list.
// Each failure is reported as the operation's own out-of-memory result and leaves nothing
// behind. A running stream allocates nothing.
#include <gtest/gtest.h>

#include <windows.h>
#include <malloc.h>
#include <string>
#include <vector>

#include "common/driver_clsid.h"
#include "common/kernel_protocol.h"
#include "common/settings.h"
#include "sim/twhdsim.h"
#include "tests/support/driver_module.h"
#include "tests/support/host_recorder.h"
#include "tests/support/panel_location.h"
#include "tests/support/registration_state.h"
#include "tests/support/settings_values.h"
#include "tests/support/stream_setup.h"

namespace {

constexpr char kNoMemory[] = "ASIO createBuffers() failure: insufficient memory available";
constexpr char kOtherServer[] = "c:\\some other place\\asiotwhd.dll";

// The driver's nth allocation from now fails.
void FailAllocation(int nth) { TwSimInjectFailure("malloc", nth, ERROR_NOT_ENOUGH_MEMORY); }

// The driver's blocks of exactly `size` bytes in use. Not the runtime heap's own view: the
// simulated codec holds freed blocks back from the heap for a while (see sim/allocator.cpp).
int BlocksInUse(size_t size) { return TwSimDriverBlocks(size); }

class Allocation : public StreamTest<> {
protected:
    Allocation() : StreamTest(TWSIM_PACING_REALTIME, StreamHost::kPlain) {}
};

TEST_F(Allocation, NoFactory) {
    const DriverModule& module = TestDriver();
    ASSERT_NE(module.DllGetClassObject, nullptr);
    IClassFactory* factory = reinterpret_cast<IClassFactory*>(&factory);
    FailAllocation(1);
    EXPECT_EQ(module.DllGetClassObject(CLSID_AsioTwHda, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              E_OUTOFMEMORY);
    EXPECT_EQ(factory, nullptr);
    ASSERT_EQ(module.DllGetClassObject(CLSID_AsioTwHda, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              S_OK);
    EXPECT_EQ(factory->Release(), 0u);
}

TEST_F(Allocation, NoDriver) {
    const DriverModule& module = TestDriver();
    IClassFactory* factory = nullptr;
    ASSERT_EQ(module.DllGetClassObject(CLSID_AsioTwHda, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              S_OK);
    for (const IID* iid : {&CLSID_AsioTwHda, &IID_IUnknown}) {
        void* const untouched = &factory;
        void* out = untouched;
        FailAllocation(1);
        EXPECT_EQ(factory->CreateInstance(nullptr, *iid, &out), E_OUTOFMEMORY);
        EXPECT_EQ(out, untouched) << "the out pointer is not written";
        EXPECT_EQ(module.DllCanUnloadNow(), S_OK) << "no driver lives";
    }
    // The next allocation is the driver again.
    IASIO* driver = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, CLSID_AsioTwHda, reinterpret_cast<void**>(&driver)), S_OK);
    EXPECT_EQ(module.DllCanUnloadNow(), S_FALSE);
    EXPECT_EQ(driver->Release(), 0u);
    EXPECT_EQ(factory->Release(), 0u);
    EXPECT_EQ(module.DllCanUnloadNow(), S_OK);
}

TEST_F(Allocation, NoDevicePathDetail) {
    // The next allocation, and every allocation: init has only the one.
    for (int nth : {1, 0}) {
        SCOPED_TRACE(nth);
        ResetCodec();
        DriverPtr driver = CreateDriver();
        ASSERT_TRUE(driver);
        FailAllocation(nth);
        SetLastError(0);
        EXPECT_EQ(driver->init(nullptr), ASIOFalse);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
        EXPECT_EQ(ErrorMessage(driver.get()), "ASIO init() failure: can't determine device path");
        TwSimCounters counters;
        TwSimGetCounters(&counters);
        EXPECT_EQ(counters.open_kernel_handles, 0);
        EXPECT_EQ(counters.open_device_sets, 0);
        EXPECT_EQ(TwSimRequestCount(), 0) << "the kernel driver was not reached";

        ResetCodec();
        EXPECT_EQ(driver->init(nullptr), ASIOTrue) << "a retry finds the device";
    }
}

// createBuffers for inputs 0, 1 and outputs 0, 1 allocates the four host buffers in request
// order and then the stream buffer.
TEST_F(Allocation, NoBuffer) {
    DriverPtr driver = CreateInitializedDriver();
    ASSERT_TRUE(driver);
    TwSimCodec codec;
    TwSimGetCodec(&codec);
    const long size = PreferredSize(driver.get());
    const size_t host_bytes = static_cast<size_t>(size) * 2 * 4;
    const size_t stream_bytes = host_bytes * (codec.input_channels + codec.output_channels);
    const struct Case {
        int nth;
        const char* what;
    } cases[] = {{1, "input 0"}, {2, "input 1"}, {3, "output 0"}, {4, "output 1"}, {5, "stream buffer"}};
    const int host_blocks = BlocksInUse(host_bytes);
    const int stream_blocks = BlocksInUse(stream_bytes);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ASIOBufferInfo> requests = BufferRequests({0, 1}, {0, 1});
        const Leftovers before = Leftovers::Now();
        FailAllocation(c.nth);
        EXPECT_EQ(driver->createBuffers(requests.data(), 4, size, &callbacks), ASE_NoMemory);
        EXPECT_EQ(ErrorMessage(driver.get()), kNoMemory);
        EXPECT_EQ(BlocksInUse(host_bytes), host_blocks) << "host buffers freed";
        EXPECT_EQ(BlocksInUse(stream_bytes), stream_blocks) << "stream buffer freed";
        EXPECT_EQ(Leftovers::Now(), before);
        EXPECT_EQ(TwSimCountRequests(IOCTL_ASIO_CREATE_STREAM), 0);
        // The allocations before the refused one were handed out, the refused one was not.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(requests[i].buffers[0] != nullptr, i < c.nth - 1) << "entry " << i;
    }
    // Still Initialized: with memory the buffers are made and stream, and the whole stream
    // allocates only those five blocks (the sixth allocation from here is the next factory).
    std::vector<ASIOBufferInfo> requests = BufferRequests({0, 1}, {0, 1});
    FailAllocation(6);
    ASSERT_EQ(driver->createBuffers(requests.data(), 4, size, &callbacks), ASE_OK);
    EXPECT_EQ(BlocksInUse(host_bytes), host_blocks + 4) << "the driver's blocks are counted";
    EXPECT_EQ(BlocksInUse(stream_bytes), stream_blocks + 1);
    ASSERT_EQ(driver->start(), ASE_OK);
    EXPECT_TRUE(TheHost().WaitForSwitches(4, 10000));
    EXPECT_EQ(driver->stop(), ASE_OK);
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
    EXPECT_EQ(BlocksInUse(host_bytes), host_blocks);
    EXPECT_EQ(TwSimCountRequests(IOCTL_ASIO_CREATE_STREAM), 1);
    void* factory = nullptr;
    EXPECT_EQ(TestDriver().DllGetClassObject(CLSID_AsioTwHda, IID_IClassFactory, &factory), E_OUTOFMEMORY);
}

TEST_F(Allocation, NoProcessRecord) {
    PlacedPanel panel;
    ASSERT_TRUE(panel.placed()) << "a program is in the way at " << PanelProgram();
    DriverPtr driver = CreateDriver();
    ASSERT_TRUE(driver);
    const Leftovers before = Leftovers::Now();
    FailAllocation(1);
    EXPECT_EQ(driver->controlPanel(), ASE_NotPresent);
    EXPECT_EQ(ErrorMessage(driver.get()), "ASIO controlPanel() failure: VURUROVE control panel not available");
    EXPECT_EQ(Leftovers::Now(), before);
    // The program is there: with memory it starts, and only this once.
    EXPECT_EQ(driver->controlPanel(), ASE_OK);
    EXPECT_TRUE(panel.WaitForStarted(1, 10000));
    Sleep(200);
    EXPECT_EQ(panel.Started(), 1);
}

// The mixer search allocates its detail record, then the interface name of each mixer device.
TEST_F(Allocation, NoMixerSearchRecord) {
    DriverPtr driver = CreateInitializedDriver();
    ASSERT_TRUE(driver);
    ASSERT_EQ(driver->future(kAsioCanInputMonitor, nullptr), ASE_SUCCESS) << "the mixer is there";
    constexpr size_t kDetailBytes = 524;
    const struct Case {
        int nth;
        const char* what;
    } cases[] = {{1, "detail record"}, {2, "interface name"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TwSimMixerCounters before;
        TwSimGetMixerCounters(&before);
        const int details = BlocksInUse(kDetailBytes);
        FailAllocation(c.nth);
        EXPECT_EQ(driver->future(kAsioCanInputMonitor, nullptr), ASE_NotPresent);
        EXPECT_EQ(BlocksInUse(kDetailBytes), details) << "detail record freed";
        TwSimMixerCounters mixer;
        TwSimGetMixerCounters(&mixer);
        EXPECT_EQ(mixer.open_handles, 0);
        EXPECT_EQ(mixer.opens, before.opens) << "no mixer opened";
        TwSimCounters counters;
        TwSimGetCounters(&counters);
        EXPECT_EQ(counters.open_device_sets, 0);
        EXPECT_EQ(counters.open_filter_handles, 0);
    }
    FailAllocation(3);
    EXPECT_EQ(driver->future(kAsioCanInputMonitor, nullptr), ASE_SUCCESS) << "one mixer: two allocations";
}

// A class key that another folder's registration left, with subkeys of its own: deleting it
// lists every key first, one allocation each, and a refused one deletes nothing.
TEST_F(Allocation, NoRegistryTreeEntry) {
    const DriverModule& module = TestDriver();
    ASSERT_NE(module.DllRegisterServer, nullptr);
    SavedRegistration saved;
    RemoveRegistration();
    const std::string foreign = ClassKeyPath() + "\\Foreign";
    const std::vector<std::string> keys = {ClassKeyPath(), ServerKeyPath(), foreign, foreign + "\\Deeper"};
    for (int nth = 1; nth <= static_cast<int>(keys.size()); ++nth) {
        SCOPED_TRACE(nth);
        TwSimReset();
        for (const std::string& key : keys) {
            HKEY handle;
            ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                      &handle, nullptr),
                      ERROR_SUCCESS);
            const std::string value = key == ServerKeyPath() ? kOtherServer : key;
            RegSetValueExA(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>(value.size() + 1));
            RegCloseKey(handle);
        }
        const Leftovers before = Leftovers::Now();
        FailAllocation(nth);
        EXPECT_EQ(module.DllRegisterServer(), static_cast<HRESULT>(-1));
        EXPECT_EQ(Leftovers::Now(), before) << "every key handle closed";
        ASSERT_EQ(TwSimMessageBoxCount(), 1);
        char text[128] = {};
        TwSimGetMessageBox(0, text, sizeof text, nullptr, 0, nullptr);
        EXPECT_STREQ(text, "Register Server failed (-105, 14)");
        for (const std::string& key : keys)
            EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, key), key == ServerKeyPath() ? kOtherServer : key) << "left alone";
        EXPECT_FALSE(KeyPresent(HKEY_LOCAL_MACHINE, kAsioKeyPath)) << "registration stopped there";
    }
    // With memory the stale key goes.
    TwSimReset();
    EXPECT_EQ(module.DllRegisterServer(), S_OK);
    EXPECT_FALSE(KeyPresent(HKEY_CLASSES_ROOT, foreign));
    const std::string server = ReadString(HKEY_CLASSES_ROOT, ServerKeyPath());
    EXPECT_EQ(lstrcmpiA(server.c_str(), (ProgramFolder() + "asiotwhd.dll").c_str()), 0) << server;
}

// Without memory for its log the driver works as with the log off.
TEST_F(Allocation, NoLogMemory) {
    ScopedSettings settings;
    WriteSettingDword(HKEY_CURRENT_USER, kLogFileValue, 1);
    for (int nth : {3, 4}) {  // after the class factory and the driver object: the log's batch, then its queue
        SCOPED_TRACE(nth);
        const Leftovers before = Leftovers::Now();
        {
            FailAllocation(nth);
            DriverPtr driver = CreateInitializedDriver();
            ASSERT_TRUE(driver);
            std::vector<ASIOBufferInfo> requests = BufferRequests({0}, {0});
            ASSERT_EQ(driver->createBuffers(requests.data(), 2, PreferredSize(driver.get()), &callbacks), ASE_OK);
            ASSERT_EQ(driver->start(), ASE_OK);
            EXPECT_TRUE(TheHost().WaitForSwitches(4, 10000));
            EXPECT_EQ(driver->stop(), ASE_OK);
        }
        EXPECT_EQ(Leftovers::Now(), before);
    }
}

// The per-period path, with everything a pass may meet: the log on, calls from inside the
// switch (counted, and one refused), late buffers told to the host and the log, and kernel
// waits that fail.
TEST_F(Allocation, NothingWhileStreaming) {
    ScopedSettings settings;
    WriteSettingDword(HKEY_CURRENT_USER, kLogFileValue, 1);
    TheHost().Answer(kAsioOverload, 0);
    DriverPtr driver = CreateInitializedDriver();
    ASSERT_TRUE(driver);
    IASIO* const asio = driver.get();
    long switches = 0;
    TheHost().on_switch = [&](long) {
        ASIOSamples position;
        ASIOTimeStamp stamp;
        asio->getSamplePosition(&position, &stamp);
        asio->outputReady();
        long inputs, outputs;
        asio->getChannels(&inputs, &outputs);
        if (++switches % 10 == 0) asio->disposeBuffers();
        if (switches % 15 == 0) Sleep(120);  // well past a 50 ms half
    };
    std::vector<ASIOBufferInfo> requests = BufferRequests({0, 1}, {0, 1});
    const long size = 441;
    ASSERT_EQ(driver->createBuffers(requests.data(), 4, size, &callbacks), ASE_OK);
    ASSERT_EQ(driver->start(), ASE_OK);
    ASSERT_TRUE(TheHost().WaitForSwitches(4, 10000));
    TwSimCounters before;
    TwSimGetCounters(&before);
    TwSimInjectFailure("IOCTL_ASIO_WAIT_BUFFER", 3, ERROR_GEN_FAILURE);
    ASSERT_TRUE(TheHost().WaitForSwitches(40, 20000));
    TwSimCounters after;
    TwSimGetCounters(&after);
    EXPECT_EQ(after.allocations, before.allocations);
    EXPECT_GT(after.missed_deadlines, before.missed_deadlines) << "no pass was late";
    EXPECT_EQ(driver->stop(), ASE_OK);
    TheHost().on_switch = nullptr;
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
}

}  // namespace
