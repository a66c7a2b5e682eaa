#include "engine/kernel_channel.h"

#include "common/value_names.h"
#include "diagnostics/driver_log.h"

bool KernelChannel::Open(const char* path) {
    _device = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return IsOpen();
}

void KernelChannel::Close() {
    if (IsOpen()) CloseHandle(_device);
    _device = INVALID_HANDLE_VALUE;
}

bool KernelChannel::SendKernelRequest(DWORD code, void* input, DWORD input_size, void* output, DWORD output_size) {
    DWORD returned = 0;
    if (DeviceIoControl(_device, code, input, input_size, output, output_size, &returned, nullptr)) return true;
    // The caller may still read the request's error.
    const DWORD error = GetLastError();
    ReportFailure(code, error);
    SetLastError(error);
    return false;
}

void KernelChannel::ReportFailure(DWORD code, DWORD error) {
    // A failing wait fails again every period: its first failure of a run is told, the others counted.
    if (code == IOCTL_ASIO_WAIT_BUFFER && ++_failed_waits > 1) return;
    _log.Line("kernel request {} ({x}) failed: system error {e}", NameOf(kKernelRequestNames, code), code, error);
}
