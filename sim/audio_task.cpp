// The multimedia class scheduler's audio task, behind the system folder's avrt.dll: its load
// gives this module, whose exports serve the task "Pro Audio" and refuse what a driver must not
// ask, where Wine's own avrt.dll accepts anything.
#include <windows.h>
#include <avrt.h>

#include "sim/sim_state.h"

namespace {

// Not in mingw-w64's headers.
constexpr DWORD kErrorInvalidTaskName = 1550;   // ERROR_INVALID_TASK_NAME
constexpr DWORD kErrorInvalidTaskIndex = 1551;  // ERROR_INVALID_TASK_INDEX

bool IsSystemAvrt(LPCWSTR name) {
    wchar_t path[MAX_PATH + 16];
    const UINT length = GetSystemDirectoryW(path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return false;
    lstrcpyW(path + length, L"\\avrt.dll");
    return name && lstrcmpiW(name, path) == 0;
}

sim::TaskMember* FindMember(HANDLE handle) {
    for (sim::TaskMember& member : sim::TheState().task_members)
        if (member.handle == handle) return &member;
    return nullptr;
}

// A call refused for the caller's fault; under the Guard.
void Fault(DWORD error) {
    ++sim::TheState().audio_task.faults;
    SetLastError(error);
}

bool Injected(const char* name) {
    DWORD error;
    if (!sim::ShouldFail(name, &error)) return false;
    SetLastError(error);
    return true;
}

}  // namespace

using namespace sim;

extern "C" {

HMODULE WINAPI Sim_LoadLibraryW(LPCWSTR name) {
    if (!IsSystemAvrt(name)) return LoadLibraryW(name);
    if (Injected("LoadLibraryW")) return nullptr;
    // A reference of the caller's, which its FreeLibrary gives back.
    HMODULE self;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&Sim_LoadLibraryW),
                            &self))
        return nullptr;
    Guard guard;
    ++TheState().audio_task.loads;
    return self;
}

BOOL WINAPI Sim_FreeLibrary(HMODULE module) {
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&Sim_FreeLibrary), &self);
    if (module == self) {
        Guard guard;
        State& state = TheState();
        ++state.audio_task.frees;
        // avrt.dll freed under a thread still in the task.
        for (const TaskMember& member : state.task_members)
            if (member.thread == GetCurrentThreadId()) ++state.audio_task.faults;
    }
    return FreeLibrary(module);
}

HANDLE WINAPI Sim_AvSetMmThreadCharacteristicsW(LPCWSTR task, LPDWORD index) {
    Guard guard;
    State& state = TheState();
    if (!task || lstrcmpiW(task, L"Pro Audio") != 0) {
        Fault(kErrorInvalidTaskName);
        return nullptr;
    }
    if (!index || *index != 0) {
        Fault(kErrorInvalidTaskIndex);
        return nullptr;
    }
    if (Injected("AvSetMmThreadCharacteristicsW")) return nullptr;
    const HANDLE handle = reinterpret_cast<HANDLE>(0x7A500000 + 4 * ++state.task_handles);
    state.task_members.push_back({handle, GetCurrentThreadId()});
    ++state.audio_task.joins;
    *index = 1;
    return handle;
}

BOOL WINAPI Sim_AvSetMmThreadPriority(HANDLE handle, AVRT_PRIORITY priority) {
    Guard guard;
    if (!FindMember(handle)) {
        Fault(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (priority < AVRT_PRIORITY_VERYLOW || priority > AVRT_PRIORITY_CRITICAL) {
        Fault(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (Injected("AvSetMmThreadPriority")) return FALSE;
    ++TheState().audio_task.priority_sets;
    TheState().audio_task.last_priority = priority;
    return TRUE;
}

BOOL WINAPI Sim_AvRevertMmThreadCharacteristics(HANDLE handle) {
    Guard guard;
    State& state = TheState();
    TaskMember* member = FindMember(handle);
    if (!member) {
        Fault(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (member->thread != GetCurrentThreadId()) {
        Fault(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    state.task_members.erase(state.task_members.begin() + (member - state.task_members.data()));
    ++state.audio_task.leaves;
    return TRUE;
}

void TWHDSIM_CALL TwSimGetAudioTask(TwSimAudioTask* task) {
    Guard guard;
    *task = TheState().audio_task;
}

}  // extern "C"
