// The COM base of the driver: an inner unknown that owns the reference count, supports
// aggregation, and counts the live objects for DllCanUnloadNow.
#pragma once

#include <windows.h>
#include <atomic>

extern std::atomic<LONG> ActiveObjectCount;
extern std::atomic<LONG> ServerLockCount;

// The non-delegating unknown. Its first three slots match IUnknown, so a pointer to it
// serves where an IUnknown is expected.
struct IInnerUnknown {
    virtual HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID iid, void** out) = 0;
    virtual ULONG STDMETHODCALLTYPE InnerAddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE InnerRelease() = 0;
    virtual ~IInnerUnknown() {}
};

class ComObjectBase : public IInnerUnknown {
public:
    ComObjectBase(IUnknown* outer, HRESULT* result);
    ~ComObjectBase() override;

    HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE InnerAddRef() override;
    ULONG STDMETHODCALLTYPE InnerRelease() override;

protected:
    // Called when the last reference goes.
    virtual void Destroy() { delete this; }

    IUnknown* _owner;
    std::atomic<LONG> _ref_count;
};

// Hands out an interface pointer with one more reference, taken through its own table.
HRESULT ExposeInterface(IUnknown* face, void** out);
