#include "engine/host_call.h"

#include <windows.h>

namespace {
// One slot for the module, taken as it loads: reading it never allocates, unlike the runtime's
// emulated thread-local variables, so the callback thread's first switch costs what the others do.
class ThreadSlot {
public:
    ThreadSlot() : _index(TlsAlloc()) {}
    ~ThreadSlot() { TlsFree(_index); }
    // TlsGetValue clears the thread's last error; a caller's is kept.
    HostCall* Get() const {
        const DWORD error = GetLastError();
        HostCall* call = static_cast<HostCall*>(TlsGetValue(_index));
        SetLastError(error);
        return call;
    }
    void Set(HostCall* call) const { TlsSetValue(_index, call); }

private:
    const DWORD _index;
};
const ThreadSlot innermost;
}  // namespace

HostCall::HostCall(const void* driver, const char* name, Kind kind, bool through_release_gate)
    : _driver(driver), _name(name), _kind(kind), _through_release_gate(through_release_gate), _outer(innermost.Get()) {
    innermost.Set(this);
}

HostCall::~HostCall() { innermost.Set(_outer); }

const char* HostCall::Innermost(const void* driver) {
    for (const HostCall* call = innermost.Get(); call; call = call->_outer)
        if (call->_driver == driver && call->_kind == kRefusing) return call->_name;
    return nullptr;
}

long HostCall::ThroughReleaseGate(const void* driver) {
    long count = 0;
    for (const HostCall* call = innermost.Get(); call; call = call->_outer)
        if (call->_driver == driver && call->_through_release_gate) ++count;
    return count;
}
