// Placeholder until the stream engine lands: every stream request is refused.
#include "sim/stream_engine.h"

namespace sim {

void ResetStreamEngine() {}
void ReadStreamCounters(TwSimCounters*) {}
DWORD ServeStreamRequest(KernelHandle*, DWORD, void*, DWORD, void*, DWORD, DWORD*) { return ERROR_INVALID_FUNCTION; }
void RetireHandleStream(KernelHandle*) {}

}  // namespace sim
