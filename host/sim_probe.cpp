#include "host/sim_probe.h"

#include "sim/twhdsim.h"

bool SimulatedCodecLoaded() { return GetModuleHandleA("twhdsim.dll") != nullptr; }

bool ReadMissedDeadlines(uint64_t* missed) {
    HMODULE sim = GetModuleHandleA("twhdsim.dll");
    if (!sim) return false;
    // Through void (*)(), the one function type that converts to any other without a warning.
    auto get_counters = reinterpret_cast<void(TWHDSIM_CALL*)(TwSimCounters*)>(
        reinterpret_cast<void (*)()>(GetProcAddress(sim, "TwSimGetCounters")));
    if (!get_counters) return false;
    TwSimCounters counters = {};
    get_counters(&counters);
    *missed = counters.missed_deadlines;
    return true;
}
