#include "common/com_object.h"

std::atomic<LONG> ActiveObjectCount{0};
std::atomic<LONG> ServerLockCount{0};

ComObjectBase::ComObjectBase(IUnknown* outer, HRESULT* /*result*/)
    : _owner(outer ? outer : reinterpret_cast<IUnknown*>(static_cast<IInnerUnknown*>(this))), _ref_count(0) {
    ActiveObjectCount.fetch_add(1, std::memory_order_seq_cst);
}

ComObjectBase::~ComObjectBase() { ActiveObjectCount.fetch_sub(1, std::memory_order_seq_cst); }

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
    const LONG count = _ref_count.fetch_add(1, std::memory_order_seq_cst) + 1;
    return count < 1 ? 1 : static_cast<ULONG>(count);
}

ULONG STDMETHODCALLTYPE ComObjectBase::InnerRelease() {
    const LONG count = _ref_count.fetch_sub(1, std::memory_order_seq_cst) - 1;
    if (count == 0) {
        // References taken and dropped during destruction must not reach zero a second time. No
        // other thread holds one now, so the store needs no order.
        _ref_count.store(1, std::memory_order_relaxed);
        Destroy();
        return 0;
    }
    return count < 1 ? 1 : static_cast<ULONG>(count);
}
