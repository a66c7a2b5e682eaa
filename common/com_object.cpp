#include "common/com_object.h"

LONG ActiveObjectCount = 0;
LONG ServerLockCount = 0;

ComObjectBase::ComObjectBase(IUnknown* outer, HRESULT* /*result*/)
    : _owner(outer ? outer : reinterpret_cast<IUnknown*>(static_cast<IInnerUnknown*>(this))), _ref_count(0) {
    InterlockedIncrement(&ActiveObjectCount);
}

ComObjectBase::~ComObjectBase() { InterlockedDecrement(&ActiveObjectCount); }

HRESULT ExposeInterface(IUnknown* face, void** out) {
    if (!out) return E_POINTER;
    *out = face;
    face->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE ComObjectBase::InnerQueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown))
        return ExposeInterface(reinterpret_cast<IUnknown*>(static_cast<IInnerUnknown*>(this)), out);
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE ComObjectBase::InnerAddRef() {
    LONG count = InterlockedIncrement(&_ref_count);
    return count < 1 ? 1 : static_cast<ULONG>(count);
}

ULONG STDMETHODCALLTYPE ComObjectBase::InnerRelease() {
    LONG count = InterlockedDecrement(&_ref_count);
    if (count == 0) {
        // References taken and dropped during destruction must not reach zero a second time.
        _ref_count = 1;
        Destroy();
        return 0;
    }
    return count < 1 ? 1 : static_cast<ULONG>(count);
}
