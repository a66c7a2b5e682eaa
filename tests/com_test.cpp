// The in-process server: DllGetClassObject, the class factory, reference counting,
// aggregation and DllCanUnloadNow.
#include <gtest/gtest.h>

#include "common/driver_clsid.h"
#include "sim/twhdsim.h"
#include "tests/support/driver_module.h"

namespace {

// An identifier the server does not know, used both as a class and as an interface.
const GUID kOtherClass = {0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};

// The module must be free to unload both before and after each test. A driver that was not
// released, or a lock that was not undone, therefore fails the test that caused it and not a later
// one.
class ComServer : public ::testing::Test {
protected:
    void SetUp() override {
        TwSimReset();
        ASSERT_NE(module.DllGetClassObject, nullptr);
        ASSERT_EQ(module.DllCanUnloadNow(), S_OK);
    }
    void TearDown() override { EXPECT_EQ(module.DllCanUnloadNow(), S_OK) << "a driver outlived its test"; }

    // The caller owns the one reference and must release it. On failure the result is null, which
    // the tests assert against.
    IClassFactory* Factory() {
        IClassFactory* factory = nullptr;
        EXPECT_EQ(module.DllGetClassObject(CLSID_AsioTwHda, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
                  S_OK);
        return factory;
    }

    const DriverModule& module = TestDriver();
};

// An outer object that aggregates the driver and counts the calls its inner part forwards.
class Outer : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        // Refuses every interface, so a query on an aggregated driver's face ends here and is
        // counted.
        ++queries;
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Both counters only go up, and the object never deletes itself, so it can live on the test's
    // stack. Release returns the number of releases so far, not the references left.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++add_refs; }
    ULONG STDMETHODCALLTYPE Release() override { return ++releases; }
    int queries = 0;
    ULONG add_refs = 0;
    ULONG releases = 0;
};

// The last row shows the order: with both identifiers unknown, the answer is E_NOINTERFACE, so the
// interface is checked before the class.
TEST_F(ComServer, GetClassObjectAnswersByInterfaceThenClass) {
    struct Case {
        const char* what;
        const GUID* clsid;
        const GUID* iid;
        HRESULT expected;
    } cases[] = {
        {"driver class, IClassFactory", &CLSID_AsioTwHda, &IID_IClassFactory, S_OK},
        {"driver class, IUnknown", &CLSID_AsioTwHda, &IID_IUnknown, S_OK},
        {"driver class as interface", &CLSID_AsioTwHda, &CLSID_AsioTwHda, E_NOINTERFACE},
        {"other class, IClassFactory", &kOtherClass, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
        {"other class, other interface", &kOtherClass, &kOtherClass, E_NOINTERFACE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A value no object can have, so an untouched out pointer can be told from one set to
        // null.
        void* sentinel = reinterpret_cast<void*>(0x1234);
        void* out = sentinel;
        ASSERT_EQ(module.DllGetClassObject(*c.clsid, *c.iid, &out), c.expected);
        if (c.expected == S_OK) {
            ASSERT_NE(out, nullptr);
            // Release returning 0 shows that exactly one reference was handed out.
            EXPECT_EQ(static_cast<IUnknown*>(out)->Release(), 0u);
        } else {
            EXPECT_EQ(out, sentinel) << "the out pointer must not be written";
        }
    }
}

TEST_F(ComServer, GetClassObjectRefusesNullOutPointer) {
    EXPECT_EQ(module.DllGetClassObject(CLSID_AsioTwHda, IID_IClassFactory, nullptr), E_POINTER);
}

TEST_F(ComServer, FactoryQueryInterfaceAndCounts) {
    IClassFactory* factory = Factory();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->QueryInterface(IID_IClassFactory, nullptr), E_POINTER);

    void* out = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(factory->QueryInterface(CLSID_AsioTwHda, &out), E_NOINTERFACE);
    // Unlike DllGetClassObject, the factory's QueryInterface does clear the out pointer when it
    // refuses.
    EXPECT_EQ(out, nullptr);

    // The count is 1 from Factory() and 2 after this query. AddRef makes it 3, and the three
    // releases bring it to 0, after which neither pointer may be used.
    ASSERT_EQ(factory->QueryInterface(IID_IUnknown, &out), S_OK);
    EXPECT_EQ(out, factory);
    EXPECT_EQ(factory->AddRef(), 3u);
    EXPECT_EQ(factory->Release(), 2u);
    EXPECT_EQ(factory->Release(), 1u);
    EXPECT_EQ(factory->Release(), 0u);
}

TEST_F(ComServer, CreateInstanceCases) {
    IClassFactory* factory = Factory();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->CreateInstance(nullptr, CLSID_AsioTwHda, nullptr), E_POINTER);

    // The driver's class identifier gives the IASIO face with one reference.
    IASIO* driver = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, CLSID_AsioTwHda, reinterpret_cast<void**>(&driver)), S_OK);
    EXPECT_EQ(module.DllCanUnloadNow(), S_FALSE);
    EXPECT_EQ(driver->Release(), 0u);
    EXPECT_EQ(module.DllCanUnloadNow(), S_OK);

    // IUnknown gives the inner unknown; asking it for the class identifier raises the count to 2.
    IUnknown* inner = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
    // The inner unknown and the IASIO face share one count here: 1 from creation, 2 from this
    // query, 3 from AddRef. The releases may therefore come through either pointer, and the last
    // one, through `inner`, destroys the driver.
    ASSERT_EQ(inner->QueryInterface(CLSID_AsioTwHda, reinterpret_cast<void**>(&driver)), S_OK);
    EXPECT_EQ(driver->AddRef(), 3u);
    EXPECT_EQ(driver->Release(), 2u);
    EXPECT_EQ(driver->Release(), 1u);
    EXPECT_EQ(inner->Release(), 0u);

    // Any other identifier: no interface, null out pointer, and no driver left alive.
    void* out = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    // To answer this query a driver may have been built for a moment; it must be gone again.
    EXPECT_EQ(module.DllCanUnloadNow(), S_OK);
    factory->Release();
}

TEST_F(ComServer, AggregatedDriverForwardsToOuterObject) {
    IClassFactory* factory = Factory();
    ASSERT_NE(factory, nullptr);
    Outer outer;

    void* out = reinterpret_cast<void*>(0x1234);
    // COM lets an outer object ask only for IUnknown at creation, since it needs the inner unknown
    // to control the driver's life. This refusal leaves the out pointer as it was, unlike the one
    // for an unknown interface without an outer object.
    EXPECT_EQ(factory->CreateInstance(&outer, CLSID_AsioTwHda, &out), E_NOINTERFACE);
    EXPECT_EQ(out, reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(module.DllCanUnloadNow(), S_OK) << "no driver may be built for a refused aggregation";

    IUnknown* inner = nullptr;
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
    IASIO* driver = nullptr;
    ASSERT_EQ(inner->QueryInterface(CLSID_AsioTwHda, reinterpret_cast<void**>(&driver)), S_OK);
    // Exposing the IASIO face took its reference through the face, that is from the outer object.
    EXPECT_EQ(outer.add_refs, 1u);

    void* ignored;
    // Calls on the face go to the outer object: its counters rise while the driver's own count
    // stays. With the reference taken by the query above, that makes two AddRefs and one Release.
    driver->QueryInterface(IID_IUnknown, &ignored);
    driver->AddRef();
    driver->Release();
    EXPECT_EQ(outer.queries, 1);
    EXPECT_EQ(outer.add_refs, 2u);
    EXPECT_EQ(outer.releases, 1u);
    // The driver's life hangs on the inner count alone, so this destroys it although the outer
    // object counted one more AddRef than Release. `driver` must not be used from here on.
    EXPECT_EQ(inner->Release(), 0u);
    factory->Release();
}

TEST_F(ComServer, CanUnloadNowFollowsLocksAndDrivers) {
    IClassFactory* factory = Factory();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(module.DllCanUnloadNow(), S_OK) << "an unlocked factory does not keep the module";

    // A lock holds the module even with no driver alive, and undoing it lets the module go again.
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(module.DllCanUnloadNow(), S_FALSE);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(module.DllCanUnloadNow(), S_OK);

    // A negative lock count counts as no lock: the answer then comes from the drivers alone.
    factory->LockServer(FALSE);
    // The lock count is now -2. One live driver must still give S_FALSE below, so locks and
    // drivers cannot simply be added up: -2 + 1 would hide the driver.
    factory->LockServer(FALSE);
    EXPECT_EQ(module.DllCanUnloadNow(), S_OK);
    DriverPtr driver = CreateDriver();
    ASSERT_TRUE(driver);
    EXPECT_EQ(module.DllCanUnloadNow(), S_FALSE);
    driver.reset();
    EXPECT_EQ(module.DllCanUnloadNow(), S_OK);
    // Two locks make up for the two unmatched unlocks, from -2 back to 0, so that the tests after
    // this one start from an even count.
    factory->LockServer(TRUE);
    factory->LockServer(TRUE);
    factory->Release();
}

TEST_F(ComServer, DestroyingAnObjectThatNeverPassedInitClosesNothing) {
    TwSimCounters before;
    TwSimGetCounters(&before);
    DriverPtr driver = CreateDriver();
    ASSERT_TRUE(driver);
    // Destroys the driver before the counters are read, so they include whatever its destructor
    // did.
    driver.reset();
    TwSimCounters after;
    TwSimGetCounters(&after);
    EXPECT_EQ(after.open_kernel_handles, 0);
    EXPECT_EQ(after.open_device_sets, 0);
    // Neither creation nor destruction sent the kernel driver anything; that begins with init.
    EXPECT_EQ(TwSimRequestCount(), 0);
    // No class was registered, so the name is still free for another registration.
    WNDCLASSA probe;
    EXPECT_FALSE(GetClassInfoA(GetModuleHandleA(nullptr), "tw_asio_power_window_class", &probe));
}

}  // namespace
