#include "com/class_factory.h"

#include <new>

#include "common/driver_clsid.h"
#include "engine/asio_twhda.h"

const FactoryEntry FactoryTable[] = {
    {L"ASIOTWHDA", &CLSID_AsioTwHda, CreateAsioTwHda},
};
const int FactoryCount = sizeof(FactoryTable) / sizeof(FactoryTable[0]);

ClassFactory::ClassFactory(const FactoryEntry* entry) : _entry(entry) {}

HRESULT STDMETHODCALLTYPE ClassFactory::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IClassFactory)) return E_NOINTERFACE;
    *out = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
}

ULONG STDMETHODCALLTYPE ClassFactory::AddRef() { return static_cast<ULONG>(_ref_count.fetch_add(1) + 1); }

ULONG STDMETHODCALLTYPE ClassFactory::Release() {
    // The count this call left: a host may hold the factory on several threads.
    const LONG count = _ref_count.fetch_sub(1) - 1;
    if (count == 0) delete this;
    return static_cast<ULONG>(count);
}

HRESULT STDMETHODCALLTYPE ClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    // An aggregating outer object may only ask for the inner unknown.
    if (outer && !IsEqualIID(iid, IID_IUnknown)) return E_NOINTERFACE;

    HRESULT result = S_OK;
    IInnerUnknown* object = _entry->create(outer, &result);
    if (!object) return E_OUTOFMEMORY;
    // No reference has been taken yet, so the object is deleted directly: InnerRelease would take
    // the count from 0 to -1 and not destroy it.
    if (FAILED(result)) {
        delete object;
        return result;
    }
    // This temporary reference settles ownership: a successful lookup takes the count from 1 to 2
    // and the release leaves the caller's 1, while after a failed one the release reaches 0 and
    // destroys the object.
    object->InnerAddRef();
    HRESULT lookup = object->InnerQueryInterface(iid, out);
    object->InnerRelease();
    return lookup;
}

HRESULT STDMETHODCALLTYPE ClassFactory::LockServer(BOOL lock) {
    if (lock)
        ServerLockCount.fetch_add(1, std::memory_order_seq_cst);
    else
        ServerLockCount.fetch_sub(1, std::memory_order_seq_cst);
    return S_OK;
}
