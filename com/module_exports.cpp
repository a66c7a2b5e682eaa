// The in-process server's entry points that COM calls.
#include <new>

#include "com/class_factory.h"

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    // Writing through a null out pointer would crash the host: refuse it before anything else.
    if (!out) return E_POINTER;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IClassFactory)) return E_NOINTERFACE;
    for (int i = 0; i < FactoryCount; ++i) {
        if (!IsEqualCLSID(clsid, *FactoryTable[i].clsid)) continue;
        ClassFactory* factory = new (std::nothrow) ClassFactory(&FactoryTable[i]);
        *out = factory;
        if (!factory) return E_OUTOFMEMORY;
        factory->AddRef();
        return S_OK;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() {
    if (ServerLockCount.load(std::memory_order_acquire) > 0) return S_FALSE;
    return ActiveObjectCount.load(std::memory_order_acquire) != 0 ? S_FALSE : S_OK;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
