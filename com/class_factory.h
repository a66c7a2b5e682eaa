// The factory table and the class factory that creates its objects.
#pragma once

#include "common/com_object.h"

typedef IInnerUnknown* (*CreateFunction)(IUnknown* outer, HRESULT* result);

struct FactoryEntry {
    const wchar_t* name;
    const CLSID* clsid;
    CreateFunction create;
};

extern const FactoryEntry FactoryTable[];
extern const int FactoryCount;

// Final and without a virtual destructor: Release deletes exactly this class.
class ClassFactory final : public IClassFactory {
public:
    explicit ClassFactory(const FactoryEntry* entry);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

private:
    const FactoryEntry* _entry;
    std::atomic<LONG> _ref_count{0};
};
