// Claims a status slot, publishes what its command line gives, says "claimed" (or "no slot")
// and stays until it is ended, or for a minute at most:
//   status_claimer STATE RATE DSD BUFFER INPUTS OUTPUTS SWITCHES LATE NOTES [ERROR]
#include <windows.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "status/status_slot.h"

int main(int argc, char** argv) {
    if (argc < 10) return 2;
    StatusFields fields = {};
    fields.state = static_cast<StatusState>(strtoul(argv[1], nullptr, 10));
    fields.sample_rate = strtoul(argv[2], nullptr, 10);
    fields.dsd = strtoul(argv[3], nullptr, 10);
    fields.buffer_size = strtoul(argv[4], nullptr, 10);
    fields.inputs = strtoul(argv[5], nullptr, 10);
    fields.outputs = strtoul(argv[6], nullptr, 10);
    if (argc > 10) snprintf(fields.last_error, sizeof fields.last_error, "%s", argv[10]);
    StatusSlot slot;
    slot.Claim();
    slot.Publish(fields);
    slot.Counters()->switches.store(strtoull(argv[7], nullptr, 10), std::memory_order_release);
    slot.Counters()->late_buffers.store(strtoull(argv[8], nullptr, 10), std::memory_order_release);
    slot.SetNotes(strtoul(argv[9], nullptr, 10));
    MEMORY_BASIC_INFORMATION region = {};
    VirtualQuery(slot.Counters(), &region, sizeof region);
    // A slot lives in a mapped section; private counters live in the program's own image.
    printf("%s\n", region.Type == MEM_MAPPED ? "claimed" : "no slot");
    fflush(stdout);
    Sleep(60000);
    return 0;
}
