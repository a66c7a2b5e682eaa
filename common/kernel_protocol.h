// What passes between the driver and the codec's kernel-mode driver: the six request codes,
// their records, and the identifiers under which the codec's device interfaces are registered.
// The simulated codec includes this header too, so both sides agree byte for byte.
#pragma once

#include <windows.h>
#include <cstddef>
#include <cstdint>

#include "common/value_names.h"

// CTL_CODE(FILE_DEVICE_KS, function, METHOD_BUFFERED, FILE_ANY_ACCESS)
constexpr DWORD KernelRequestCode(DWORD function) { return (0x2Fu << 16) | (function << 2); }

constexpr DWORD IOCTL_ASIO_GET_INFO = KernelRequestCode(0xA40);
constexpr DWORD IOCTL_ASIO_CREATE_STREAM = KernelRequestCode(0xA41);
constexpr DWORD IOCTL_ASIO_START = KernelRequestCode(0xA42);
constexpr DWORD IOCTL_ASIO_WAIT_BUFFER = KernelRequestCode(0xA43);
constexpr DWORD IOCTL_ASIO_STOP = KernelRequestCode(0xA44);
constexpr DWORD IOCTL_ASIO_DESTROY_STREAM = KernelRequestCode(0xA45);

constexpr ValueName<DWORD> kKernelRequestNames[] = {
    NAMED_VALUE(IOCTL_ASIO_GET_INFO), NAMED_VALUE(IOCTL_ASIO_CREATE_STREAM), NAMED_VALUE(IOCTL_ASIO_START),
    NAMED_VALUE(IOCTL_ASIO_WAIT_BUFFER), NAMED_VALUE(IOCTL_ASIO_STOP), NAMED_VALUE(IOCTL_ASIO_DESTROY_STREAM),
};

static_assert(IOCTL_ASIO_GET_INFO == 0x2F2900 && IOCTL_ASIO_DESTROY_STREAM == 0x2F2914, "request codes");

enum StreamFormat : uint32_t {
    kStreamFormatPcm = 2,
    kStreamFormatDsd = 3,
};

// The PCM rates the codec may support, in the bit order of DriverInfo::rate_mask.
constexpr uint32_t kPcmRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000,
                                  88200, 96000, 176400, 192000, 384000};

// True when `rate` is one of the PCM rates and its bit is set in `rate_mask`.
constexpr bool PcmRateInMask(uint32_t rate, uint32_t rate_mask) {
    for (uint32_t bit = 0; bit < sizeof kPcmRates / sizeof kPcmRates[0]; ++bit)
        if (kPcmRates[bit] == rate) return (rate_mask >> bit) & 1;
    return false;
}
constexpr uint32_t kDsdRate = 2822400;
constexpr uint32_t kDsdContainerRate = kDsdRate / 16;

constexpr int kMaxChannelsPerDirection = 32;

#pragma pack(push, 1)

struct DriverInfo {
    uint8_t input_channels;
    uint8_t output_channels;
    uint8_t reserved[2];
    uint32_t rate_mask;
    uint32_t dsd_capable;
};

struct StreamRequest {
    uint32_t format;
    uint32_t rate;
    uint16_t container_bits;
    uint16_t valid_bits;
    uint32_t input_mask;
    uint32_t output_mask;
    uint16_t double_buffer_length;
    uint8_t reserved[2];
    void* input_section;
    void* output_section;
};

// The reply of START and of each wait. The driver reads `time` alone; the other fields are the
// kernel driver's, which the driver presets before a START (`half_index` to all ones, the rest 0).
struct PositionRecord {
    uint32_t half_index;          // the half the reply completes
    uint32_t reserved;
    uint64_t time;                // 100-ns units of the kernel driver's clock
    uint64_t frames_since_start;  // stream units per channel played since START
};

#pragma pack(pop)

static_assert(sizeof(DriverInfo) == 12, "DriverInfo");
static_assert(offsetof(DriverInfo, output_channels) == 1 && offsetof(DriverInfo, rate_mask) == 4 &&
                  offsetof(DriverInfo, dsd_capable) == 8, "DriverInfo offsets");
static_assert(sizeof(StreamRequest) == 32, "StreamRequest");
static_assert(offsetof(StreamRequest, rate) == 4 && offsetof(StreamRequest, container_bits) == 8 &&
                  offsetof(StreamRequest, valid_bits) == 10 && offsetof(StreamRequest, input_mask) == 12 &&
                  offsetof(StreamRequest, output_mask) == 16 && offsetof(StreamRequest, double_buffer_length) == 20 &&
                  offsetof(StreamRequest, input_section) == 24 && offsetof(StreamRequest, output_section) == 28,
              "StreamRequest offsets");
static_assert(sizeof(PositionRecord) == 24 && offsetof(PositionRecord, time) == 8 &&
                  offsetof(PositionRecord, frames_since_start) == 16, "PositionRecord");

// Interface class under which the kernel driver exposes its request channel.
constexpr GUID kKernelDriverInterfaceClass = {
    0x5B0E7F3Au, 0x94C1, 0x4D2E, {0xA8, 0x61, 0x3C, 0x17, 0xE2, 0x4B, 0x90, 0xD5}};

// Interface class the kernel driver registers on the codec device itself, which picks the codec
// out among the audio devices when the mixer is looked up.
constexpr GUID kCodecDeviceInterfaceClass = {
    0xC4A2913Du, 0x2F6B, 0x47A8, {0x9E, 0x05, 0x71, 0xD8, 0x3B, 0x6C, 0xA4, 0x12}};

// KSCATEGORY_AUDIO, the published class of kernel-streaming audio filters.
constexpr GUID kKsCategoryAudio = {
    0x6994AD04u, 0x93EF, 0x11D0, {0xA3, 0xCC, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
