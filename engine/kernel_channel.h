// The driver's channel to the codec's kernel driver: the device handle, and the one routine that
// every request passes, which tells the troubleshooting log of each failure.
#pragma once

#include <windows.h>

#include "common/kernel_protocol.h"

class DriverLog;

class KernelChannel {
public:
    explicit KernelChannel(DriverLog& log) : _log(log) {}
    ~KernelChannel() { Close(); }
    KernelChannel(const KernelChannel&) = delete;
    KernelChannel& operator=(const KernelChannel&) = delete;

    // Opens the device at `path` for synchronous requests; false, with the thread's last error,
    // when it does not open.
    bool Open(const char* path);
    // Closing the handle ends whatever stream the kernel driver still holds over a buffer.
    void Close();
    bool IsOpen() const { return _device != INVALID_HANDLE_VALUE; }

    // One synchronous request; true when the kernel driver completed it. On failure the thread's
    // last error is the request's.
    bool SendKernelRequest(DWORD code, void* input, DWORD input_size, void* output, DWORD output_size);

    // A new stream run: its first failed wait is told again.
    void StartRun() { _failed_waits = 0; }
    LONG FailedWaits() const { return _failed_waits; }

private:
    void ReportFailure(DWORD code, DWORD error);

    DriverLog& _log;
    // Opened by init and closed by a failed init or the destructor, while no driver thread runs.
    // Any thread sends requests: the device's synchronous I/O lets one through at a time.
    HANDLE _device = INVALID_HANDLE_VALUE;
    // Waits failed in this stream run: the callback thread's; start resets it while no pass runs.
    LONG _failed_waits = 0;
};
