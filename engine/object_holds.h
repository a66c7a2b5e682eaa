// The holds on the driver object: 1 for the host's references, and 1 for each IASIO method and
// reset request under way. The object goes once the host has let go and the last hold has been
// dropped, on the thread that dropped it.
#pragma once

#include <windows.h>
#include <atomic>

class ObjectHolds {
public:
    // `teardown(object)` runs as the last hold goes.
    ObjectHolds(void (*teardown)(void* object), void* object) : _teardown(teardown), _object(object) {}
    ObjectHolds(const ObjectHolds&) = delete;
    ObjectHolds& operator=(const ObjectHolds&) = delete;

    // False once the last hold has gone: the teardown is under way.
    bool TryTakeHold() {
        for (LONG holds = _holds.load(); holds != 0;)
            if (_holds.compare_exchange_weak(holds, holds + 1)) return true;
        return false;
    }
    // The last one tears the object down.
    void DropHold() {
        if (_holds.fetch_sub(1) == 1) _teardown(_object);
    }

private:
    std::atomic<LONG> _holds{1};
    void (*const _teardown)(void*);
    void* const _object;
};
