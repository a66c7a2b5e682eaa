#include "common/device_path.h"

#include "common/kernel_protocol.h"

#include <setupapi.h>
#include <cstdlib>
#include <cstring>

namespace {
// Header size of the narrow interface-detail record on a 32-bit system.
constexpr DWORD kNarrowDetailHeaderSize = 5;
}  // namespace

bool FindDevicePath(char* path, DWORD capacity) {
    if (capacity < 2) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    HDEVINFO set = SetupDiGetClassDevsA(nullptr, nullptr, nullptr,
                                        DIGCF_PRESENT | DIGCF_ALLCLASSES | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return false;

    bool found = false;
    DWORD error = ERROR_SUCCESS;
    SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail = nullptr;
    for (DWORD index = 0;; ++index) {
        SP_DEVINFO_DATA device = {};
        device.cbSize = sizeof device;
        if (!SetupDiEnumDeviceInfo(set, index, &device)) {
            error = GetLastError();
            break;
        }
        SP_DEVICE_INTERFACE_DATA interface_data = {};
        interface_data.cbSize = sizeof interface_data;
        if (!SetupDiEnumDeviceInterfaces(set, &device, &kKernelDriverInterfaceClass, 0, &interface_data)) {
            error = GetLastError();
            if (error == ERROR_NO_MORE_ITEMS) continue;
            break;
        }
        // The wide detail is never smaller than the narrow one, so its size serves for both.
        DWORD size = 0;
        if (SetupDiGetDeviceInterfaceDetailW(set, &interface_data, nullptr, 0, &size, nullptr)) {
            error = ERROR_INTERNAL_ERROR;
            break;
        }
        error = GetLastError();
        if (error != ERROR_INSUFFICIENT_BUFFER) break;
        detail = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(malloc(size));
        if (!detail) {
            error = ERROR_NOT_ENOUGH_MEMORY;
            break;
        }
        detail->cbSize = kNarrowDetailHeaderSize;
        if (!SetupDiGetDeviceInterfaceDetailA(set, &interface_data, detail, size, nullptr, nullptr)) {
            error = GetLastError();
            break;
        }
        const size_t length = strlen(detail->DevicePath);
        lstrcpynA(path, detail->DevicePath, static_cast<int>(capacity));
        if (length > capacity - 1) {
            error = ERROR_INSUFFICIENT_BUFFER;
        } else {
            found = true;
        }
        break;
    }
    SetupDiDestroyDeviceInfoList(set);
    free(detail);
    if (!found) SetLastError(error == ERROR_NO_MORE_ITEMS ? ERROR_NOT_FOUND : error);
    return found;
}
