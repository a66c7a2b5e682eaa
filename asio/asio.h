// Declarations of the ASIO driver interface, written from the published standard.
// Binary layout matters: hosts built with other compilers read these records and call
// the IASIO table, so every record uses 4-byte packing and every size and offset is pinned.
#pragma once

#include <windows.h>
#include <cstddef>
#include <cstdint>

// A 4-byte integer, not a C++ bool: the record layouts count on this width, and init returns it
// with 1 for success, where the ASIOError methods return 0.
typedef long ASIOBool;
enum { ASIOFalse = 0, ASIOTrue = 1 };

typedef long ASIOError;
enum {
    ASE_OK = 0,
    // A second success code, and not zero. The benchmark compares future's result with this one
    // and setSampleRate's with ASE_OK, so a test against the wrong one takes success for failure.
    ASE_SUCCESS = 0x3F4847A0,
    ASE_NotPresent = -1000,
    ASE_HWMalfunction = -999,
    ASE_InvalidParameter = -998,
    ASE_InvalidMode = -997,
    ASE_SPNotAdvancing = -996,
    ASE_NoClock = -995,
    ASE_NoMemory = -994,
};

typedef double ASIOSampleRate;

typedef long ASIOSampleType;
enum {
    // Sample types set how many bytes a half takes: 1024 samples are 4096 bytes as Int32 but 128
    // bytes as DSD, which packs eight one-bit samples in a byte.
    ASIOSTInt32LSB = 18,
    ASIOSTDSDInt8LSB1 = 32,
};

#pragma pack(push, 4)

// 64-bit quantities split into two 32-bit halves, as the standard has them.
struct ASIOSamples {
    // The high half comes first in memory, so on a little-endian machine this is not the image of
    // a uint64_t. Copying one over it would swap the halves; convert with Whole64 and SetSplit64.
    unsigned long hi;
    unsigned long lo;
};

struct ASIOTimeStamp {
    unsigned long hi;
    unsigned long lo;
};

// Between the split form and one 64-bit number, for either of the two.
template <typename Split>
constexpr uint64_t Whole64(const Split& split) {
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // With hi = 1 and lo = 2 the result is 4294967298.
    return uint64_t{split.hi} << 32 | split.lo;
}
template <typename Split>
void SetSplit64(Split* split, uint64_t value) {
    split->hi = static_cast<unsigned long>(value >> 32);
    // The cast keeps the low 32 bits, so 0x100000005 becomes hi = 1 and lo = 5, and Whole64 gives
    // the same number back.
    split->lo = static_cast<unsigned long>(value);
}

enum AsioTimeInfoFlags {
    // Bits to be ORed into AsioTimeInfo::flags. A reader tests the bit before using its field: 1 |
    // 2 | 4 = 7 vouches for system time, position and rate, but not for speed.
    kSystemTimeValid = 1,
    kSamplePositionValid = 1 << 1,
    kSampleRateValid = 1 << 2,
    kSpeedValid = 1 << 3,
    kSampleRateChanged = 1 << 4,
    kClockSourceChanged = 1 << 5,
};

enum ASIOTimeCodeFlags {
    kTcValid = 1,
    kTcRunning = 1 << 1,
    kTcReverse = 1 << 2,
    kTcOnspeed = 1 << 3,
    kTcStill = 1 << 4,
    // Bit 8, value 256, not the next bit after kTcStill: the gap is part of the interface.
    kTcSpeedValid = 1 << 8,
};

// The fields add up to 8 + 8 + 4 + 64 = 84 bytes. With a double aligned to 8 the compiler would
// pad this to 88, which the 4-byte packing prevents.
struct ASIOTimeCode {
    double speed;
    ASIOSamples timeCodeSamples;
    unsigned long flags;
    char future[64];
};

struct AsioTimeInfo {
    double speed;
    ASIOTimeStamp systemTime;
    ASIOSamples samplePosition;
    ASIOSampleRate sampleRate;
    unsigned long flags;
    char reserved[12];
};

struct ASIOTime {
    long reserved[4];
    AsioTimeInfo timeInfo;
    ASIOTimeCode timeCode;
};

// None of these functions takes a context pointer, so a host must find its own object by other
// means. doubleBufferIndex is 0 or 1 and picks the entry of ASIOBufferInfo::buffers to work on.
struct ASIOCallbacks {
    void (*bufferSwitch)(long doubleBufferIndex, ASIOBool directProcess);
    void (*sampleRateDidChange)(ASIOSampleRate sRate);
    long (*asioMessage)(long selector, long value, void* message, double* opt);
    ASIOTime* (*bufferSwitchTimeInfo)(ASIOTime* params, long doubleBufferIndex, ASIOBool directProcess);
};

// Selectors of asioMessage.
enum {
    kAsioSelectorSupported = 1,
    // From here each value is one more than the last, up to kAsioOverload = 15. Inserting or
    // reordering a name would change the numbers exchanged with the other side.
    kAsioEngineVersion,
    kAsioResetRequest,
    kAsioBufferSizeChange,
    kAsioResyncRequest,
    kAsioLatenciesChanged,
    kAsioSupportsTimeInfo,
    kAsioSupportsTimeCode,
    kAsioMMCCommand,
    kAsioSupportsInputMonitor,
    kAsioSupportsInputGain,
    kAsioSupportsInputMeter,
    kAsioSupportsOutputGain,
    kAsioSupportsOutputMeter,
    kAsioOverload,
};

struct ASIOClockSource {
    long index;
    long associatedChannel;
    long associatedGroup;
    ASIOBool isCurrentSource;
    char name[32];
};

// The caller sets channel and isInput to say which channel it asks about; getChannelInfo fills in
// the rest.
struct ASIOChannelInfo {
    long channel;
    ASIOBool isInput;
    ASIOBool isActive;
    long channelGroup;
    ASIOSampleType type;
    char name[32];
};

// The host fills in isInput and channelNum, and createBuffers supplies the two half-buffer
// pointers. Channels count from 0 in each direction, so input 0 and output 0 differ only by
// isInput.
struct ASIOBufferInfo {
    ASIOBool isInput;
    long channelNum;
    void* buffers[2];
};

// Selectors of IASIO::future.
enum {
    kAsioEnableTimeCodeRead = 1,
    kAsioDisableTimeCodeRead,
    kAsioSetInputMonitor,
    kAsioTransport,
    kAsioSetInputGain,
    kAsioGetInputMeter,
    kAsioSetOutputGain,
    kAsioGetOutputMeter,
    kAsioCanInputMonitor,
    kAsioCanTimeInfo,
    kAsioCanTimeCode,
    kAsioCanTransport,
    kAsioCanInputGain,
    kAsioCanInputMeter,
    kAsioCanOutputGain,
    kAsioCanOutputMeter,
    kAsioOptionalOne,
    // The three format selectors leave the run that ends at kAsioOptionalOne = 17, and take an
    // ASIOIoFormat through future's opt pointer.
    kAsioSetIoFormat = 0x23111961,
    kAsioGetIoFormat = 0x23111983,
    kAsioCanDoIoFormat = 0x23112004,
};

struct ASIOInputMonitor {
    long input;
    long output;
    long gain;
    ASIOBool state;
    long pan;
};

typedef long ASIOIoFormatType;
enum {
    kASIOFormatInvalid = -1,
    // PCM is zero, so a zero-initialized ASIOIoFormat asks for PCM until FormatType is set.
    kASIOPCMFormat = 0,
    kASIODSDFormat = 1,
};

struct ASIOIoFormat {
    ASIOIoFormatType FormatType;
    // Pads the record to 512 bytes whatever the type's width: here 4 + 508.
    char future[512 - sizeof(ASIOIoFormatType)];
};

#pragma pack(pop)

// The driver interface. Its first three slots are IUnknown's (stdcall); the rest are
// plain virtual member functions, thiscall on i686, as hosts built with other compilers call them.
#define ASIO_METHOD __thiscall

// The order of declaration is the binary contract. Adding, moving or overloading a method shifts
// the slots that compiled hosts call, and so would a virtual destructor; lifetime goes through
// AddRef and Release instead.
struct IASIO : public IUnknown {
    virtual ASIOBool ASIO_METHOD init(void* sysHandle) = 0;
    virtual void ASIO_METHOD getDriverName(char* name) = 0;
    virtual long ASIO_METHOD getDriverVersion() = 0;
    // No length is passed, so the caller must bring a large enough buffer; the benchmark host
    // gives 128 bytes.
    virtual void ASIO_METHOD getErrorMessage(char* string) = 0;
    // Callbacks can arrive on the calling thread before start returns, as the benchmark's priming
    // records show, so a host must be ready for them beforehand.
    virtual ASIOError ASIO_METHOD start() = 0;
    virtual ASIOError ASIO_METHOD stop() = 0;
    virtual ASIOError ASIO_METHOD getChannels(long* numInputChannels, long* numOutputChannels) = 0;
    virtual ASIOError ASIO_METHOD getLatencies(long* inputLatency, long* outputLatency) = 0;
    virtual ASIOError ASIO_METHOD getBufferSize(long* minSize, long* maxSize, long* preferredSize,
                                                long* granularity) = 0;
    virtual ASIOError ASIO_METHOD canSampleRate(ASIOSampleRate sampleRate) = 0;
    virtual ASIOError ASIO_METHOD getSampleRate(ASIOSampleRate* sampleRate) = 0;
    virtual ASIOError ASIO_METHOD setSampleRate(ASIOSampleRate sampleRate) = 0;
    virtual ASIOError ASIO_METHOD getClockSources(ASIOClockSource* clocks, long* numSources) = 0;
    virtual ASIOError ASIO_METHOD setClockSource(long reference) = 0;
    virtual ASIOError ASIO_METHOD getSamplePosition(ASIOSamples* sPos, ASIOTimeStamp* tStamp) = 0;
    virtual ASIOError ASIO_METHOD getChannelInfo(ASIOChannelInfo* info) = 0;
    // Comes after init and before start. bufferSize counts the samples of one half, not of both,
    // and bufferInfos holds numChannels entries, inputs and outputs together.
    virtual ASIOError ASIO_METHOD createBuffers(ASIOBufferInfo* bufferInfos, long numChannels, long bufferSize,
                                                ASIOCallbacks* callbacks) = 0;
    virtual ASIOError ASIO_METHOD disposeBuffers() = 0;
    virtual ASIOError ASIO_METHOD controlPanel() = 0;
    virtual ASIOError ASIO_METHOD future(long selector, void* opt) = 0;
    virtual ASIOError ASIO_METHOD outputReady() = 0;
};

// Slot numbers of the IASIO table, for code that calls it as a host compiled elsewhere would.
enum IasioSlot {
    // Counts from 0 in the order of IASIO's declaration, so init is slot 3 and the table has 24
    // slots. No assertion ties the two lists together: a change to one must be made in the other.
    kSlotQueryInterface, kSlotAddRef, kSlotRelease,
    kSlotInit, kSlotGetDriverName, kSlotGetDriverVersion, kSlotGetErrorMessage,
    kSlotStart, kSlotStop,
    kSlotGetChannels, kSlotGetLatencies, kSlotGetBufferSize, kSlotCanSampleRate,
    kSlotGetSampleRate, kSlotSetSampleRate, kSlotGetClockSources, kSlotSetClockSource,
    kSlotGetSamplePosition, kSlotGetChannelInfo,
    kSlotCreateBuffers, kSlotDisposeBuffers,
    kSlotControlPanel, kSlotFuture, kSlotOutputReady,
    kIasioSlotCount,
};

// The offsets below rest on these widths. A 64-bit build stops here, since its pointers take 8
// bytes and would move the fields of ASIOCallbacks and ASIOBufferInfo.
static_assert(sizeof(ASIOBool) == 4 && sizeof(long) == 4 && sizeof(void*) == 4, "ILP32 target");
static_assert(sizeof(ASIOSamples) == 8 && offsetof(ASIOSamples, lo) == 4, "ASIOSamples");
static_assert(sizeof(ASIOTimeStamp) == 8 && offsetof(ASIOTimeStamp, lo) == 4, "ASIOTimeStamp");
static_assert(sizeof(ASIOTimeCode) == 84, "ASIOTimeCode");
static_assert(offsetof(ASIOTimeCode, timeCodeSamples) == 8 && offsetof(ASIOTimeCode, flags) == 16 &&
                  offsetof(ASIOTimeCode, future) == 20, "ASIOTimeCode offsets");
static_assert(sizeof(AsioTimeInfo) == 48, "AsioTimeInfo");
static_assert(offsetof(AsioTimeInfo, systemTime) == 8 && offsetof(AsioTimeInfo, samplePosition) == 16 &&
                  offsetof(AsioTimeInfo, sampleRate) == 24 && offsetof(AsioTimeInfo, flags) == 32 &&
                  offsetof(AsioTimeInfo, reserved) == 36, "AsioTimeInfo offsets");
// 16 reserved bytes, 48 of time info and 84 of time code.
static_assert(sizeof(ASIOTime) == 148, "ASIOTime");
static_assert(offsetof(ASIOTime, timeInfo) == 16 && offsetof(ASIOTime, timeCode) == 64, "ASIOTime offsets");
static_assert(sizeof(ASIOCallbacks) == 16, "ASIOCallbacks");
static_assert(offsetof(ASIOCallbacks, sampleRateDidChange) == 4 && offsetof(ASIOCallbacks, asioMessage) == 8 &&
                  offsetof(ASIOCallbacks, bufferSwitchTimeInfo) == 12, "ASIOCallbacks offsets");
static_assert(sizeof(ASIOClockSource) == 48 && offsetof(ASIOClockSource, isCurrentSource) == 12 &&
                  offsetof(ASIOClockSource, name) == 16, "ASIOClockSource");
static_assert(sizeof(ASIOChannelInfo) == 52 && offsetof(ASIOChannelInfo, isActive) == 8 &&
                  offsetof(ASIOChannelInfo, channelGroup) == 12 && offsetof(ASIOChannelInfo, type) == 16 &&
                  offsetof(ASIOChannelInfo, name) == 20, "ASIOChannelInfo");
static_assert(sizeof(ASIOBufferInfo) == 16 && offsetof(ASIOBufferInfo, channelNum) == 4 &&
                  offsetof(ASIOBufferInfo, buffers) == 8, "ASIOBufferInfo");
static_assert(sizeof(ASIOInputMonitor) == 20 && offsetof(ASIOInputMonitor, state) == 12 &&
                  offsetof(ASIOInputMonitor, pan) == 16, "ASIOInputMonitor");
static_assert(sizeof(ASIOIoFormat) == 512, "ASIOIoFormat");
