// SetupAPI device-interface enumeration over the configured device set. The checks are those
// the real calls make: record sizes, buffer sizes and the error codes Windows reports.
#include <windows.h>
#include <setupapi.h>
#include <cstring>
#include <memory>

#include "sim/sim_state.h"

namespace {

// Record sizes on a 32-bit system.
constexpr DWORD kDevInfoDataSize = 28;
constexpr DWORD kInterfaceDataSize = 28;
// A detail record's fixed part is the 4-byte cbSize plus one character of the path: 4 + 1 bytes
// narrow, 4 + 2 wide. The path text itself starts right after cbSize, at kDetailPathOffset.
constexpr DWORD kDetailHeaderA = 5;
constexpr DWORD kDetailHeaderW = 6;
constexpr DWORD kDetailPathOffset = 4;

constexpr uint32_t kSetMagic = 0x54534553;  // "SEST"

// A snapshot of the device set, as SetupDiGetClassDevs takes one.
struct DeviceSet {
    uint32_t magic = kSetMagic;
    std::vector<sim::Device> devices;
};

// Null and INVALID_HANDLE_VALUE are ruled out before the magic is read, since neither can be
// dereferenced.
DeviceSet* FromHandle(HDEVINFO handle) {
    DeviceSet* set = static_cast<DeviceSet*>(handle);
    if (!set || handle == INVALID_HANDLE_VALUE || set->magic != kSetMagic) return nullptr;
    return set;
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// On an injected failure the last error is already set, so the caller has only to return its own
// failure value.
bool Injected(const char* name) {
    DWORD error;
    if (!sim::ShouldFail(name, &error)) return false;
    SetLastError(error);
    return true;
}

// An interface record names its device and its place in the device's interface list.
ULONG_PTR EncodeInterface(size_t device, size_t index) { return ((device + 1) << 16) | index; }

// Undoes EncodeInterface: device 0, index 2 is stored as 0x10002 and comes back as (1 - 1, 2). A
// zeroed record has no device part, so the subtraction wraps to the largest size_t and the range
// check turns it down.
const sim::Interface* DecodeInterface(const DeviceSet* set, const SP_DEVICE_INTERFACE_DATA* data) {
    size_t device = (data->Reserved >> 16) - 1;
    size_t index = data->Reserved & 0xFFFF;
    if (device >= set->devices.size() || index >= set->devices[device].interfaces.size()) return nullptr;
    return &set->devices[device].interfaces[index];
}

// Shared by the narrow and wide detail queries; `header` and `char_size` tell them apart.
template <typename Detail, typename Write>
BOOL GetDetail(HDEVINFO handle, SP_DEVICE_INTERFACE_DATA* data, Detail* detail, DWORD size, DWORD* required,
               DWORD header, DWORD char_size, Write write_path) {
    DeviceSet* set = FromHandle(handle);
    if (!set) return Fail(ERROR_INVALID_HANDLE);
    if (!data || data->cbSize != kInterfaceDataSize) return Fail(ERROR_INVALID_USER_BUFFER);
    const sim::Interface* iface = DecodeInterface(set, data);
    if (!iface) return Fail(ERROR_INVALID_PARAMETER);
    // The size counts the terminator: a path of 10 characters needs 4 + 11 = 15 bytes narrow and 4
    // + 22 = 26 wide.
    const DWORD needed = kDetailPathOffset + char_size * static_cast<DWORD>(iface->path.size() + 1);
    // Written before the buffer is looked at, so the usual first call with a null record and size
    // 0 learns the size although it fails with ERROR_INSUFFICIENT_BUFFER. A null record with a
    // non-zero size is a caller's mistake and gets a different code.
    if (required) *required = needed;
    if (!detail) return Fail(size == 0 ? ERROR_INSUFFICIENT_BUFFER : ERROR_INVALID_USER_BUFFER);
    if (detail->cbSize != header) return Fail(ERROR_INVALID_USER_BUFFER);
    if (size < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
    write_path(detail, iface->path);
    return TRUE;
}

}  // namespace

extern "C" {

HDEVINFO WINAPI Sim_SetupDiGetClassDevsA(const GUID* class_guid, PCSTR enumerator, HWND, DWORD flags) {
    if (Injected("SetupDiGetClassDevsA")) return INVALID_HANDLE_VALUE;
    // Only interface enumeration over all present devices is served, as the codec's users ask.
    if (class_guid || enumerator ||
        flags != (DIGCF_PRESENT | DIGCF_ALLCLASSES | DIGCF_DEVICEINTERFACE)) {
        SetLastError(ERROR_INVALID_FLAGS);
        return INVALID_HANDLE_VALUE;
    }
    std::unique_ptr<DeviceSet> set(new DeviceSet);
    // The Guard covers both the copy of the devices and the count of open sets, which
    // Sim_SetupDiDestroyDeviceInfoList lowers again.
    sim::Guard guard;
    set->devices = sim::TheState().devices;
    ++sim::TheState().open_device_sets;
    // Ownership passes to the caller through the handle; until here the unique_ptr would free the
    // set if the copy threw.
    return set.release();
}

BOOL WINAPI Sim_SetupDiDestroyDeviceInfoList(HDEVINFO handle) {
    DeviceSet* set = FromHandle(handle);
    if (!set) return Fail(ERROR_INVALID_HANDLE);
    set->magic = 0;
    delete set;
    sim::Guard guard;
    --sim::TheState().open_device_sets;
    return TRUE;
}

BOOL WINAPI Sim_SetupDiEnumDeviceInfo(HDEVINFO handle, DWORD index, SP_DEVINFO_DATA* data) {
    if (Injected("SetupDiEnumDeviceInfo")) return FALSE;
    DeviceSet* set = FromHandle(handle);
    if (!set) return Fail(ERROR_INVALID_HANDLE);
    if (!data) return Fail(ERROR_INVALID_PARAMETER);
    if (data->cbSize != kDevInfoDataSize) return Fail(ERROR_INVALID_USER_BUFFER);
    if (index >= set->devices.size()) return Fail(ERROR_NO_MORE_ITEMS);
    memset(&data->ClassGuid, 0, sizeof data->ClassGuid);
    data->DevInst = index + 1;
    // Reserved carries the position plus one, so a zeroed record never names a device.
    // Sim_SetupDiEnumDeviceInterfaces reads it back to limit its search to this device.
    data->Reserved = index + 1;
    return TRUE;
}

BOOL WINAPI Sim_SetupDiEnumDeviceInterfaces(HDEVINFO handle, SP_DEVINFO_DATA* device_data, const GUID* interface_class,
                                            DWORD member, SP_DEVICE_INTERFACE_DATA* data) {
    if (Injected("SetupDiEnumDeviceInterfaces")) return FALSE;
    DeviceSet* set = FromHandle(handle);
    if (!set) return Fail(ERROR_INVALID_HANDLE);
    if (!interface_class || !data) return Fail(ERROR_INVALID_PARAMETER);
    if (data->cbSize != kInterfaceDataSize) return Fail(ERROR_INVALID_USER_BUFFER);
    // Without a device record the search runs over the whole set; with one, the range shrinks to
    // that single device.
    size_t first = 0, last = set->devices.size();
    if (device_data) {
        if (device_data->cbSize != kDevInfoDataSize) return Fail(ERROR_INVALID_USER_BUFFER);
        if (device_data->Reserved == 0 || device_data->Reserved > set->devices.size())
            return Fail(ERROR_INVALID_PARAMETER);
        first = device_data->Reserved - 1;
        last = first + 1;
    }
    DWORD seen = 0;
    for (size_t d = first; d < last; ++d) {
        const auto& interfaces = set->devices[d].interfaces;
        for (size_t i = 0; i < interfaces.size(); ++i) {
            if (!sim::SameGuid(interfaces[i].interface_class, *interface_class)) continue;
            // Only interfaces of the requested class are counted, across device boundaries. If
            // device 0 has classes A, B, A and the caller asks for member 1 of A, the first A
            // takes number 0, B is skipped, and the third entry matches with i = 2.
            if (seen++ != member) continue;
            data->InterfaceClassGuid = *interface_class;
            data->Flags = SPINT_ACTIVE;
            data->Reserved = EncodeInterface(d, i);
            return TRUE;
        }
    }
    // Running out of matches is also how a caller that raises `member` from 0 learns that its loop
    // is done.
    return Fail(ERROR_NO_MORE_ITEMS);
}

BOOL WINAPI Sim_SetupDiGetDeviceInterfaceDetailA(HDEVINFO handle, SP_DEVICE_INTERFACE_DATA* data,
                                                 SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail, DWORD size,
                                                 DWORD* required, SP_DEVINFO_DATA*) {
    if (Injected("SetupDiGetDeviceInterfaceDetailA")) return FALSE;
    return GetDetail(handle, data, detail, size, required, kDetailHeaderA, 1,
                     [](SP_DEVICE_INTERFACE_DETAIL_DATA_A* out, const std::string& path) {
                         memcpy(out->DevicePath, path.c_str(), path.size() + 1);
                     });
}

BOOL WINAPI Sim_SetupDiGetDeviceInterfaceDetailW(HDEVINFO handle, SP_DEVICE_INTERFACE_DATA* data,
                                                 SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail, DWORD size,
                                                 DWORD* required, SP_DEVINFO_DATA*) {
    if (Injected("SetupDiGetDeviceInterfaceDetailW")) return FALSE;
    return GetDetail(handle, data, detail, size, required, kDetailHeaderW, 2,
                     [](SP_DEVICE_INTERFACE_DETAIL_DATA_W* out, const std::string& path) {
                         // The loop includes index size(), which copies the terminator. Going
                         // through unsigned char keeps bytes above 0x7F from being sign-extended
                         // into other wide characters.
                         for (size_t i = 0; i <= path.size(); ++i)
                             out->DevicePath[i] = static_cast<unsigned char>(path.c_str()[i]);
                     });
}

}  // extern "C"
