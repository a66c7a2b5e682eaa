#include "panel/codec_info.h"

#include "common/device_path.h"

bool ReadCodecInfo(DriverInfo* info) {
    char path[MAX_PATH];
    if (!FindDevicePath(path, sizeof path)) return false;
    // Shared as the driver opens it, so that a host streaming through the codec is not disturbed.
    HANDLE device = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (device == INVALID_HANDLE_VALUE) return false;
    DWORD returned = 0;
    const bool answered = DeviceIoControl(device, IOCTL_ASIO_GET_INFO, nullptr, 0, info, sizeof *info, &returned,
                                          nullptr) && returned == sizeof *info;
    CloseHandle(device);
    return answered;
}
