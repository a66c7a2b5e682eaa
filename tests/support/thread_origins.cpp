#include "tests/support/thread_origins.h"

#include <tlhelp32.h>
#include <cstdio>
#include <cstring>

namespace {
// ThreadQuerySetWin32StartAddress: the address the thread was created with.
constexpr ULONG kStartAddressClass = 9;
using QueryThread = LONG(WINAPI*)(HANDLE, ULONG, void*, ULONG, ULONG*);

void* StartAddress(DWORD id) {
    static const QueryThread query = reinterpret_cast<QueryThread>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationThread")));
    HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, id);
    void* address = nullptr;
    if (thread && query) query(thread, kStartAddressClass, &address, sizeof address, nullptr);
    if (thread) CloseHandle(thread);
    return address;
}

std::string Origin(void* address) {
    HMODULE module = nullptr;
    char name[MAX_PATH] = "?";
    if (address && GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                          GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                      static_cast<LPCSTR>(address), &module))
        GetModuleFileNameA(module, name, sizeof name);
    const char* base = strrchr(name, '\\');
    char line[MAX_PATH + 64];
    snprintf(line, sizeof line, "%s+0x%lx", base ? base + 1 : name,
             static_cast<unsigned long>(static_cast<const char*>(address) - reinterpret_cast<const char*>(module)));
    return line;
}
}  // namespace

std::set<DWORD> ThreadIds() {
    std::set<DWORD> ids;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ids.insert(entry.th32ThreadID);
    CloseHandle(snapshot);
    return ids;
}

std::string NewThreads(const std::set<DWORD>& before) {
    std::string lines;
    for (DWORD id : ThreadIds()) {
        if (before.count(id)) continue;
        char head[32];
        snprintf(head, sizeof head, "thread %lu from ", static_cast<unsigned long>(id));
        lines += head + Origin(StartAddress(id)) + "\n";
    }
    return lines;
}
