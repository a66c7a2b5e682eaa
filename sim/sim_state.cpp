/*
 * Holds the single State of the simulated codec, the lock around it and the exported functions
 * that set it up and read it back. State is filled from the environment's defaults as the DLL
 * loads and again on each TwSimReset. The device and stream code reach it through TheState under a
 * Guard, and ask ShouldFail whether a call is to fail. The getters copy data out under the lock,
 * so callers hold no pointers into State.
 */
#include "sim/sim_state.h"

#include <cstring>

#include "common/kernel_protocol.h"
#include "sim/env_overrides.h"
#include "sim/mixer_device.h"
#include "sim/stream_engine.h"

namespace sim {
namespace {

// Made on first use, because static constructors in other files, such as the stream engine's, take
// a Guard in no fixed order. The comma expression initializes the section exactly once. A critical
// section is re-entrant, so a thread may nest Guards.
CRITICAL_SECTION& Lock() {
    static CRITICAL_SECTION lock;
    static bool ready = (InitializeCriticalSection(&lock), true);
    (void)ready;
    return lock;
}

// Ends in '#', so that each suffix can be appended directly to form one interface path.
constexpr char kDeviceInstance[] = "\\\\?\\hdaudio#func_01&ven_1af4&dev_7a11&subsys_1af40001&rev_1001#4&2b1d6f3&0&0001#";
constexpr char kKernelSuffix[] = "{5b0e7f3a-94c1-4d2e-a861-3c17e24b90d5}\\asio";
constexpr char kCodecSuffix[] = "{c4a2913d-2f6b-47a8-9e05-71d83b6ca412}\\codec";
constexpr char kFilterSuffix[] = "{6994ad04-93ef-11d0-a3cc-00a0c9223196}\\wave";

void ApplyDefaults(State& state) {
    // Starting from a fresh State also empties the log, the injections and the recorded message
    // boxes.
    state = State();
    // Static constructors run before DllMain, so this can be the call that first parses the
    // environment. A refused value does not stop it here; DllMain then fails the load.
    const Overrides& overrides = TheOverrides().values;
    state.codec.input_channels = overrides.inputs;
    state.codec.output_channels = overrides.outputs;
    state.codec.rate_mask = overrides.rate_mask;
    state.codec.dsd_capable = overrides.dsd;
    state.input_source = overrides.input_source;
    state.pacing = overrides.pacing;
    // With PRESENT=0 the device list stays empty and no path is served, though the codec's
    // description is still filled in.
    if (overrides.present) {
        Device codec;
        codec.interfaces.push_back({kKernelDriverInterfaceClass, std::string(kDeviceInstance) + kKernelSuffix});
        codec.interfaces.push_back({kCodecDeviceInterfaceClass, std::string(kDeviceInstance) + kCodecSuffix});
        codec.interfaces.push_back({kKsCategoryAudio, std::string(kDeviceInstance) + kFilterSuffix});
        state.devices.push_back(codec);
    }
}

// A local static, so it exists even when another file's static constructor asks first.
State& Instance() {
    static State state;
    return state;
}

struct Startup {
    Startup() {
        Guard guard;
        ApplyDefaults(Instance());
    }
} startup;

}  // namespace

Guard::Guard() { EnterCriticalSection(&Lock()); }
Guard::~Guard() { LeaveCriticalSection(&Lock()); }

State& TheState() { return Instance(); }

// Counts this call against the matching injections, and writes *error only when it returns true.
// With nth = 2 the first call lowers remaining to 1 and passes, the second reaches 0 and fails,
// and later ones pass.
bool ShouldFail(const char* name, DWORD* error) {
    Guard guard;
    // An injection that fires hides the call from those after it. With nth 1 and then nth 2 on one
    // name, call 1 fires the first, call 2 only lowers the second to 1, and call 3 fires it.
    for (Injection& injection : Instance().injections) {
        if (injection.name != name) continue;
        if (injection.remaining < 0) {
            *error = injection.error;
            return true;
        }
        if (injection.remaining == 0) continue;  // already fired
        if (--injection.remaining == 0) {
            *error = injection.error;
            return true;
        }
    }
    return false;
}

// A GUID has no padding bytes, so comparing memory compares values.
bool SameGuid(const GUID& a, const GUID& b) { return memcmp(&a, &b, sizeof a) == 0; }

}  // namespace sim

using namespace sim;

extern "C" {

void TWHDSIM_CALL TwSimReset(void) {
    {
        Guard guard;
        ApplyDefaults(Instance());
    }
    // Called after the Guard is released, as the engine takes its own; the whole reset is
    // therefore not a single step to other threads.
    ResetStreamEngine();
    ResetMixers();
}

const char* TWHDSIM_CALL TwSimDefaultKernelPath(void) {
    // Static, so the pointer stays valid after the call. It is the built-in path, whatever devices
    // are listed now.
    static const std::string path = std::string(kDeviceInstance) + kKernelSuffix;
    return path.c_str();
}

const char* TWHDSIM_CALL TwSimDefaultFilterPath(void) {
    static const std::string path = std::string(kDeviceInstance) + kFilterSuffix;
    return path.c_str();
}

void TWHDSIM_CALL TwSimSetCodec(const TwSimCodec* codec) {
    Guard guard;
    // Stored without checks. An existing stream keeps the channel counts it copied at creation.
    Instance().codec = *codec;
}

void TWHDSIM_CALL TwSimGetCodec(TwSimCodec* codec) {
    Guard guard;
    *codec = Instance().codec;
}

void TWHDSIM_CALL TwSimClearDevices(void) {
    Guard guard;
    // Handles already open go on working, since requests look them up by handle and not by path.
    Instance().devices.clear();
}

int TWHDSIM_CALL TwSimAddDevice(void) {
    Guard guard;
    Instance().devices.push_back(Device());
    // The index to pass to TwSimAddInterface: 1 when only the default codec was listed, 0 after
    // TwSimClearDevices.
    return static_cast<int>(Instance().devices.size()) - 1;
}

void TWHDSIM_CALL TwSimAddInterface(int device, const GUID* interface_class, const char* path) {
    Guard guard;
    // at() throws for an unknown index, including a negative one, which the cast makes huge.
    Instance().devices.at(static_cast<size_t>(device)).interfaces.push_back({*interface_class, path});
}

void TWHDSIM_CALL TwSimInjectFailure(const char* name, int nth, DWORD error) {
    Guard guard;
    // An nth of 0 is stored as -1 and fails each call. Otherwise counting starts now: 3 means the
    // third matching call from here on.
    Instance().injections.push_back({name, nth == 0 ? -1 : nth, error});
}

int TWHDSIM_CALL TwSimRequestCount(void) {
    Guard guard;
    return static_cast<int>(Instance().log.size());
}

BOOL TWHDSIM_CALL TwSimGetRequest(int index, TwSimRequest* request) {
    Guard guard;
    const auto& log = Instance().log;
    if (index < 0 || static_cast<size_t>(index) >= log.size()) return FALSE;
    *request = log[static_cast<size_t>(index)];
    return TRUE;
}

int TWHDSIM_CALL TwSimCountRequests(DWORD code) {
    Guard guard;
    int count = 0;
    // Buffer waits are never logged, so their code counts 0.
    for (const TwSimRequest& request : Instance().log) count += request.code == code;
    return count;
}

void TWHDSIM_CALL TwSimGetCounters(TwSimCounters* counters) {
    *counters = TwSimCounters();
    {
        Guard guard;
        counters->open_kernel_handles = Instance().open_kernel_handles;
        counters->open_filter_handles = Instance().open_filter_handles;
        counters->open_device_sets = Instance().open_device_sets;
        counters->allocations = Instance().allocations;
    }
    // Runs under a Guard of its own, so the stream counters may be slightly newer than the handle
    // counts above.
    ReadStreamCounters(counters);
}

int TWHDSIM_CALL TwSimMessageBoxCount(void) {
    Guard guard;
    return static_cast<int>(Instance().message_boxes.size());
}

BOOL TWHDSIM_CALL TwSimGetMessageBox(int index, char* text, int text_size, char* caption, int caption_size,
                                     UINT* type) {
    Guard guard;
    const auto& boxes = Instance().message_boxes;
    if (index < 0 || static_cast<size_t>(index) >= boxes.size()) return FALSE;
    const MessageBoxRecord& box = boxes[static_cast<size_t>(index)];
    // Each output may be null when it is not wanted; text that does not fit is cut and still ends
    // in a null.
    if (text) lstrcpynA(text, box.text.c_str(), text_size);
    if (caption) lstrcpynA(caption, box.caption.c_str(), caption_size);
    if (type) *type = box.type;
    return TRUE;
}

int WINAPI Sim_MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
    Guard guard;
    // Nothing is shown and the caller does not block. Null strings are recorded as empty, because
    // a std::string cannot be built from null.
    Instance().message_boxes.push_back({text ? text : "", caption ? caption : "", type});
    // The answer is the same whatever buttons `type` asks for.
    return IDOK;
}

}  // extern "C"
