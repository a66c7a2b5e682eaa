// The kernel driver's device and the codec's audio filters, opened by path. Opening a served
// path gives a real handle; every other path and handle goes on to Windows.
#include <cstring>
#include <string>

#include "common/kernel_protocol.h"
#include "sim/kernel_handle.h"
#include "sim/sim_state.h"
#include "sim/stream_engine.h"

namespace {

// Other is left to Windows, Kernel takes requests, and Filter can only be opened and closed.
enum class PathKind { Other, Kernel, Filter };


// Owns the record of each open kernel handle until Sim_CloseHandle takes it out. Both lists are
// read and changed under a Guard.
std::vector<sim::KernelHandle*>& KernelHandles() {
    static std::vector<sim::KernelHandle*> handles;
    return handles;
}

// A filter handle carries no state of its own, so the bare handle is enough.
std::vector<HANDLE>& FilterHandles() {
    static std::vector<HANDLE> handles;
    return handles;
}

// Compares without regard to case. The result follows the current device list, so a path stops
// being served once its device is cleared.
PathKind ClassifyPath(const std::string& path) {
    sim::Guard guard;
    for (const sim::Device& device : sim::TheState().devices) {
        for (const sim::Interface& iface : device.interfaces) {
            if (lstrcmpiA(iface.path.c_str(), path.c_str()) != 0) continue;
            if (sim::SameGuid(iface.interface_class, kKernelDriverInterfaceClass)) return PathKind::Kernel;
            // Every class but the kernel driver's ends up here, the codec's own interface
            // included.
            return PathKind::Filter;
        }
    }
    return PathKind::Other;
}

// Call under a Guard. The record found lives until Sim_CloseHandle deletes it.
sim::KernelHandle* FindKernelHandle(HANDLE handle) {
    for (sim::KernelHandle* kernel : KernelHandles())
        if (kernel->real == handle) return kernel;
    return nullptr;
}

// Opens a served device path the way the kernel would let a client open it.
HANDLE OpenServed(const std::string& path, PathKind kind, DWORD access, DWORD disposition, DWORD flags) {
    // Both access bits are required: GENERIC_READ alone is refused, as is any disposition that
    // could create or truncate.
    if (disposition != OPEN_EXISTING || (access & (GENERIC_READ | GENERIC_WRITE)) != (GENERIC_READ | GENERIC_WRITE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // The request channel relies on synchronous I/O; an overlapped open is a driver fault.
    if (kind == PathKind::Kernel && (flags & FILE_FLAG_OVERLAPPED)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // An unnamed event serves as the real object behind the handle. Windows keeps its value unique
    // while it is open, and the ordinary CloseHandle can close it.
    HANDLE real = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // CreateEventA has already set the last error.
    if (!real) return INVALID_HANDLE_VALUE;
    sim::Guard guard;
    if (kind == PathKind::Kernel) {
        sim::KernelHandle* kernel = new sim::KernelHandle;
        kernel->real = real;
        kernel->queued.store(0, std::memory_order_release);
        kernel->completed_at = 0;
        InitializeCriticalSection(&kernel->request_lock);
        KernelHandles().push_back(kernel);
        ++sim::TheState().open_kernel_handles;
        // Kept for TwSimOpenedKernelPath, spelled as the caller wrote it rather than as the device
        // lists it.
        sim::TheState().opened_kernel_path = path;
    } else {
        FilterHandles().push_back(real);
        ++sim::TheState().open_filter_handles;
    }
    return real;
}

DWORD ServeGetInfo(DWORD input_size, void* output, DWORD output_size, DWORD* returned) {
    // The request takes no input. A larger output buffer is fine, since the byte count returned is
    // that of DriverInfo alone.
    if (input_size != 0 || !output || output_size < sizeof(DriverInfo)) return ERROR_INVALID_PARAMETER;
    TwSimCodec codec;
    // Copies the codec under the Guard, so the reply cannot mix two settings of it.
    TwSimGetCodec(&codec);
    DriverInfo info = {};
    info.input_channels = static_cast<uint8_t>(codec.input_channels);
    info.output_channels = static_cast<uint8_t>(codec.output_channels);
    info.rate_mask = codec.rate_mask;
    info.dsd_capable = codec.dsd_capable;
    memcpy(output, &info, sizeof info);
    *returned = sizeof info;
    return ERROR_SUCCESS;
}

// Requests are logged in the order they are issued; the outcome is filled in on completion.
// Returns the entry's index, or -1 for a request that is only counted.
int LogIssued(DWORD code, const void* input, DWORD input_size, DWORD output_size) {
    // Waits recur for each half of the buffer and would swamp the log. The stream engine counts
    // the completed ones instead.
    if (code == IOCTL_ASIO_WAIT_BUFFER) return -1;
    TwSimRequest request = {};
    request.code = code;
    request.input_size = input_size;
    request.output_size = output_size;
    // Only the part that fits is kept and the rest stays zero; input_size still records the full
    // length.
    if (input) memcpy(request.input, input, input_size < sizeof request.input ? input_size : sizeof request.input);
    sim::Guard guard;
    std::vector<TwSimRequest>& log = sim::TheState().log;
    log.push_back(request);
    return static_cast<int>(log.size()) - 1;
}

void LogCompleted(int entry, bool succeeded) {
    sim::Guard guard;
    std::vector<TwSimRequest>& log = sim::TheState().log;
    // A reset in between has emptied the log.
    if (entry >= 0 && static_cast<size_t>(entry) < log.size()) log[static_cast<size_t>(entry)].succeeded = succeeded;
}

// Characters outside ASCII become '?'. The result serves for matching and for served paths only,
// and a null path gives an empty string.
std::string Narrow(LPCWSTR path) {
    std::string narrow;
    for (; path && *path; ++path) narrow += *path < 0x80 ? static_cast<char>(*path) : '?';
    return narrow;
}

}  // namespace

extern "C" {

HANDLE WINAPI Sim_CreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                              DWORD disposition, DWORD flags, HANDLE template_file) {
    PathKind kind = path ? ClassifyPath(path) : PathKind::Other;
    // Comes before ShouldFail, so opening an ordinary file never uses up an injected failure.
    if (kind == PathKind::Other) return CreateFileA(path, access, share, security, disposition, flags, template_file);
    DWORD error;
    // The A and W functions have separate names here, so a failure injected for one does not hit
    // the other.
    if (sim::ShouldFail("CreateFileA", &error)) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    return OpenServed(path, kind, access, disposition, flags);
}

HANDLE WINAPI Sim_CreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                              DWORD disposition, DWORD flags, HANDLE template_file) {
    const std::string narrow = Narrow(path);
    PathKind kind = path ? ClassifyPath(narrow) : PathKind::Other;
    // Windows gets the original wide path, not the narrowed copy.
    if (kind == PathKind::Other) return CreateFileW(path, access, share, security, disposition, flags, template_file);
    DWORD error;
    if (sim::ShouldFail("CreateFileW", &error)) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    return OpenServed(narrow, kind, access, disposition, flags);
}

BOOL WINAPI Sim_CloseHandle(HANDLE handle) {
    sim::KernelHandle* kernel = nullptr;
    {
        // The Guard covers only the list changes and is released before request_lock is entered. A
        // running request holds request_lock and takes the Guard inside it, so waiting for them in
        // the opposite order could deadlock.
        sim::Guard guard;
        auto& kernels = KernelHandles();
        for (auto it = kernels.begin(); it != kernels.end(); ++it) {
            if ((*it)->real != handle) continue;
            kernel = *it;
            kernels.erase(it);
            --sim::TheState().open_kernel_handles;
            break;
        }
        auto& filters = FilterHandles();
        // Skipped when the handle was already found among the kernel handles.
        for (auto it = filters.begin(); !kernel && it != filters.end(); ++it) {
            if (*it != handle) continue;
            filters.erase(it);
            --sim::TheState().open_filter_handles;
            break;
        }
    }
    if (kernel) {
        // Waits for a request in progress to finish before its stream is taken away.
        EnterCriticalSection(&kernel->request_lock);
        // Drops the stream this handle owns, running or stopped, so that another handle can create
        // one.
        sim::RetireHandleStream(kernel);
        LeaveCriticalSection(&kernel->request_lock);
        DeleteCriticalSection(&kernel->request_lock);
        delete kernel;
    }
    // Closed last: Windows may reuse the value at once, and a list still holding it would claim
    // the new handle as served.
    return CloseHandle(handle);
}

BOOL WINAPI Sim_DeviceIoControl(HANDLE handle, DWORD code, LPVOID input, DWORD input_size, LPVOID output,
                                DWORD output_size, LPDWORD returned, LPOVERLAPPED overlapped) {
    sim::KernelHandle* kernel;
    {
        sim::Guard guard;
        kernel = FindKernelHandle(handle);
        if (!kernel) {
            for (HANDLE filter : FilterHandles()) {
                if (filter != handle) continue;
                // A filter handle answers no requests, and the attempt is not logged.
                SetLastError(ERROR_INVALID_FUNCTION);
                return FALSE;
            }
        } else {
            // Counted before waiting for request_lock, because under manual pacing WaitForRelease
            // ends its half when it sees a queued request. Without this, a STOP would sit behind a
            // wait that nobody releases.
            kernel->queued.fetch_add(1, std::memory_order_seq_cst);
        }
    }
    if (!kernel) return DeviceIoControl(handle, code, input, input_size, output, output_size, returned, overlapped);

    // Logged before request_lock is taken, so a request blocked behind a wait already shows in the
    // log.
    const int entry = LogIssued(code, input, input_size, output_size);
    EnterCriticalSection(&kernel->request_lock);
    // Lowered once the lock is held and before serving; otherwise a manual wait would see its own
    // count and return at once.
    kernel->queued.fetch_sub(1, std::memory_order_seq_cst);
    DWORD local_returned = 0;
    DWORD error;
    const char* name = NameOf(kKernelRequestNames, code);
    if (!returned || overlapped) {
        error = ERROR_INVALID_PARAMETER;  // synchronous requests need the byte count and no overlapped record
    } else if (!name) {
        error = ERROR_INVALID_FUNCTION;
    } else if (sim::ShouldFail(name, &error)) {
        // injected
    } else if (code == IOCTL_ASIO_GET_INFO) {
        error = ServeGetInfo(input_size, output, output_size, &local_returned);
    } else {
        error = sim::ServeStreamRequest(kernel, code, input, input_size, output, output_size, &local_returned);
    }
    LeaveCriticalSection(&kernel->request_lock);

    LogCompleted(entry, error == ERROR_SUCCESS);
    // Handlers set the count only on success, so a failed request reports 0 bytes.
    if (returned) *returned = local_returned;
    if (error != ERROR_SUCCESS) {
        // Set after the unlocking and logging, so that nothing done there can replace the error.
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

void TWHDSIM_CALL TwSimOpenedKernelPath(char* path, int capacity) {
    sim::Guard guard;
    // Cuts the path to capacity - 1 characters and a null. It is empty until a kernel handle is
    // opened, and again after a reset.
    lstrcpynA(path, sim::TheState().opened_kernel_path.c_str(), capacity);
}

}  // extern "C"
