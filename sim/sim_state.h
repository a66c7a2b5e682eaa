// State shared by the parts of the simulated codec, under one lock.
#pragma once

#include <windows.h>
#include <string>
#include <vector>

#include "sim/twhdsim.h"

namespace sim {

struct Interface {
    GUID interface_class;
    std::string path;
};

struct Device {
    std::vector<Interface> interfaces;
};

struct MessageBoxRecord {
    std::string text;
    std::string caption;
    UINT type;
};

struct Injection {
    std::string name;
    int remaining;  // calls still to pass before the failing one; -1: every call fails
    DWORD error;
};

// A thread in the simulated audio task, by the handle it was given.
struct TaskMember {
    HANDLE handle;
    DWORD thread;
};

struct State {
    TwSimCodec codec;
    std::vector<Device> devices;
    std::vector<TwSimRequest> log;
    std::vector<Injection> injections;
    std::vector<MessageBoxRecord> message_boxes;
    int open_kernel_handles = 0;
    int open_filter_handles = 0;
    int open_device_sets = 0;
    uint64_t allocations = 0;  // blocks the driver allocated
    std::string opened_kernel_path;  // path of the latest kernel driver handle opened
    int pacing = TWSIM_PACING_REALTIME;
    int input_source = TWSIM_INPUT_LOOPBACK;
    std::vector<TaskMember> task_members;  // joined and not yet left
    uintptr_t task_handles = 0;            // handles of the audio task handed out
    TwSimAudioTask audio_task = {};
};

// The lock that guards State; every access takes it.
class Guard {
public:
    Guard();
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
};

State& TheState();  // call only under a Guard

// True when an injected failure hits this call of `name`; the error to report goes to *error.
bool ShouldFail(const char* name, DWORD* error);

bool SameGuid(const GUID& a, const GUID& b);

}  // namespace sim
