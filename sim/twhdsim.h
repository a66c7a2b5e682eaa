// Control interface of the simulated codec (twhdsim.dll), for tests, the host tool and the
// benchmarks. The simulated codec serves the device-facing Win32 calls of the driver's test
// build: the device set behind SetupAPI, the kernel driver behind CreateFile/DeviceIoControl,
// the codec's mixer behind winmm, MessageBoxA, and the audio task behind avrt.dll.
//
// Defaults (also after TwSimReset), each overridable from the environment so that an
// unmodified host program can run the test build:
//   one codec present                       TWHDSIM_PRESENT=0 removes it (0 or 1)
//   2 inputs, 8 outputs                     TWHDSIM_INPUTS, TWHDSIM_OUTPUTS (0 to 32)
//   PCM rates 44100 to 192000 (mask 0x7E0)  TWHDSIM_RATE_MASK (0 to 0xFFF, decimal or 0x hex)
//   DSD capable                             TWHDSIM_DSD=0 removes it (0 or 1)
//   outputs looped back to the inputs       TWHDSIM_INPUT=loopback|generator
//   real-time pacing                        TWHDSIM_PACING=realtime|manual|fast
// The environment is read once, when the DLL is loaded. Any other TWHDSIM_ variable, or a
// value not listed, fails the load with a line on the standard error that names it.
#pragma once

#include <windows.h>
#include <stdint.h>

#define TWHDSIM_CALL __cdecl

#ifdef __cplusplus
extern "C" {
#endif

// The codec as the kernel driver reports it in its answer to IOCTL_ASIO_GET_INFO.
typedef struct TwSimCodec {
    uint32_t input_channels;
    uint32_t output_channels;
    uint32_t rate_mask;
    uint32_t dsd_capable;
} TwSimCodec;

// Back to the defaults: devices, codec, mixer, pacing and input source; clears the request
// log, the counters, the captured output, the message boxes, the audio task's members and
// counts, and every injected failure.
void TWHDSIM_CALL TwSimReset(void);

void TWHDSIM_CALL TwSimSetCodec(const TwSimCodec* codec);
void TWHDSIM_CALL TwSimGetCodec(TwSimCodec* codec);

// The device set seen through SetupAPI: devices in enumeration order, each with device
// interfaces of given classes and paths. The default set is one codec device with the kernel
// driver's interface, the codec's private interface and one KSCATEGORY_AUDIO filter.
void TWHDSIM_CALL TwSimClearDevices(void);
int TWHDSIM_CALL TwSimAddDevice(void);
void TWHDSIM_CALL TwSimAddInterface(int device, const GUID* interface_class, const char* path);
// The kernel driver's device path in the default set.
const char* TWHDSIM_CALL TwSimDefaultKernelPath(void);
// Copies the path through which the latest kernel driver handle was opened since the last
// reset ("" when none was) into `path`, cut to `capacity` - 1 characters.
void TWHDSIM_CALL TwSimOpenedKernelPath(char* path, int capacity);

// Fails the nth call from now (1 = the next one) of a function by its Win32 name
// ("SetupDiEnumDeviceInfo", "CreateFileA", "mixerOpen", ...) or of a kernel request by its
// name ("IOCTL_ASIO_START", ...), with `error` as the thread's last error. nth 0 fails every
// call until the next reset.
void TWHDSIM_CALL TwSimInjectFailure(const char* name, int nth, DWORD error);

// The kernel driver's request log: every request on a kernel driver handle in order, except
// IOCTL_ASIO_WAIT_BUFFER, which is only counted (TwSimCounters::waits).
typedef struct TwSimRequest {
    DWORD code;
    DWORD input_size;
    DWORD output_size;
    BOOL succeeded;
    uint8_t input[32];  // the first bytes of the input buffer
} TwSimRequest;

int TWHDSIM_CALL TwSimRequestCount(void);
BOOL TWHDSIM_CALL TwSimGetRequest(int index, TwSimRequest* request);
int TWHDSIM_CALL TwSimCountRequests(DWORD code);

typedef struct TwSimCounters {
    int open_kernel_handles;      // kernel driver handles open now
    int open_filter_handles;      // audio filter handles open now
    int open_device_sets;         // SetupAPI device sets not yet destroyed
    uint64_t waits;               // IOCTL_ASIO_WAIT_BUFFER requests completed successfully
    uint64_t halves;              // buffer halves streamed (output consumed, input produced)
    uint64_t missed_deadlines;    // halves whose next wait came after the half was due
    uint64_t bad_buffers;         // requests refused because the stream buffer was not (or no
                                  // longer) one live heap block of the driver large enough, and
                                  // stream buffers freed while their kernel stream existed
    int streams;                  // kernel streams that exist now
    BOOL running;                 // a stream is running
    uint64_t allocations;         // blocks the driver allocated (malloc, calloc)
} TwSimCounters;

void TWHDSIM_CALL TwSimGetCounters(TwSimCounters* counters);
// The driver's blocks of exactly `size` bytes that it allocated and has not freed.
int TWHDSIM_CALL TwSimDriverBlocks(size_t size);

// Pacing of IOCTL_ASIO_WAIT_BUFFER:
//   realtime: each half ends one stream period after the previous one, by the high-resolution clock;
//   manual:   a half ends when TwSimReleaseHalves allows it, or when another request waits for the
//             handle (the test clock runs no slower than the driver needs);
//   fast:     each wait completes at once.
enum { TWSIM_PACING_REALTIME = 0, TWSIM_PACING_MANUAL = 1, TWSIM_PACING_FAST = 2 };
void TWHDSIM_CALL TwSimSetPacing(int pacing);
void TWHDSIM_CALL TwSimReleaseHalves(int count);
// Sleeps until the performance counter reaches `due`, as realtime pacing sleeps until a half's
// end: what a thread that must wake once a period meets on this machine, with no driver at all.
void TWHDSIM_CALL TwSimSleepUntil(uint64_t due);

// Where each input half comes from:
//   loopback:  input channel c carries what output channel c played in the same half;
//   generator: values that encode channel and frame (TwSimGeneratedPcm, TwSimGeneratedDsd).
enum { TWSIM_INPUT_LOOPBACK = 0, TWSIM_INPUT_GENERATOR = 1 };
void TWHDSIM_CALL TwSimSetInputSource(int source);
uint32_t TWHDSIM_CALL TwSimGeneratedPcm(int channel, uint64_t frame);
uint16_t TWHDSIM_CALL TwSimGeneratedDsd(int channel, uint64_t word);

// The units the codec consumed from output channel `channel`, by absolute unit index since the
// stream was created (a 32-bit sample in PCM, a 16-bit word in DSD). The last 65536 units of
// each channel are kept. FALSE when the unit is not (or no longer) held.
BOOL TWHDSIM_CALL TwSimCapturedOutput(int channel, uint64_t unit, uint32_t* value);

// The kernel driver's view of the driver's turnaround: for each completed
// IOCTL_ASIO_WAIT_BUFFER, the time in nanoseconds from its completion to the arrival of the
// next request on the same handle. Copies up to `capacity` of the values recorded since the
// last call (oldest first), forgets them, and returns how many were copied.
int TWHDSIM_CALL TwSimReadTurnarounds(uint64_t* nanoseconds, int capacity);

// The codec's mixer behind winmm: mixer devices in device-id order, each with a manufacturer
// and product id, a device-interface name (matched to a KSCATEGORY_AUDIO filter path, letter
// case aside), destinations and their sources. The default (also after TwSimReset) is one WDM
// mixer (MM_MICROSOFT, MM_MSFT_WDMAUDIO_MIXER) named by the default filter path, whose speakers
// destination has a stereo line-in and a stereo microphone, both with a mute control.
// An injected failure of a mixer function makes it return `error` as its MMRESULT (and
// mixerGetNumDevs answer 0).
enum { TWSIM_MUTE_NONE = 0, TWSIM_MUTE_ACCEPTS = 1, TWSIM_MUTE_REFUSES = 2 };
void TWHDSIM_CALL TwSimClearMixers(void);
// Each returns the index of what it added: the mixer's device id, the destination's or the
// source's index in its list.
int TWHDSIM_CALL TwSimAddMixer(WORD mid, WORD pid, const char* interface_name);
int TWHDSIM_CALL TwSimAddMixerDestination(int mixer, DWORD component_type, DWORD channels);
// `mute` is TWSIM_MUTE_*: no mute control, one that takes values, one that refuses them.
int TWHDSIM_CALL TwSimAddMixerSource(int mixer, int destination, DWORD component_type, DWORD channels, int mute);
// The KSCATEGORY_AUDIO filter's device path in the default set.
const char* TWHDSIM_CALL TwSimDefaultFilterPath(void);

typedef struct TwSimMixerCounters {
    int open_handles;  // mixer handles open now
    int opens;         // successful mixerOpen calls
    int closes;        // successful mixerClose calls
} TwSimMixerCounters;
void TWHDSIM_CALL TwSimGetMixerCounters(TwSimMixerCounters* counters);

// Every value a mute control took through mixerSetControlDetails, one record per channel of
// its line, in order.
typedef struct TwSimMuteWrite {
    int mixer;
    DWORD destination;
    DWORD source;
    DWORD channel;
    DWORD value;
} TwSimMuteWrite;
int TWHDSIM_CALL TwSimMuteWriteCount(void);
BOOL TWHDSIM_CALL TwSimGetMuteWrite(int index, TwSimMuteWrite* write);

// The multimedia class scheduler's audio task behind avrt.dll. LoadLibraryW of the system
// folder's avrt.dll gives the simulated codec's own module, with a reference of its own that
// FreeLibrary of that module gives back; every other module goes to Windows, and an injected
// failure of "LoadLibraryW" fails the nth load of avrt.dll only. Its AvSetMmThreadCharacteristicsW,
// AvSetMmThreadPriority and AvRevertMmThreadCharacteristics know the task "Pro Audio" only
// (letter case aside); an injected failure of the first two makes them fail with the error given.
typedef struct TwSimAudioTask {
    int loads;           // loads of avrt.dll served
    int frees;           // FreeLibrary calls of the module those loads gave
    int joins;           // threads that joined the task
    int leaves;          // threads that left it
    int priority_sets;   // priorities set in the task
    int last_priority;   // the last one set (an AVRT_PRIORITY value)
    int faults;          // calls refused for the caller's fault: a task name other than "Pro Audio"
                         // (ERROR_INVALID_TASK_NAME), a task index pointer null or not pointing to
                         // 0 (ERROR_INVALID_TASK_INDEX), a handle not handed out or already left,
                         // a priority outside AVRT_PRIORITY, a thread leaving that did not join
                         // (ERROR_INVALID_HANDLE, ERROR_INVALID_PARAMETER); and a FreeLibrary of
                         // avrt.dll on a thread still in the task, which is not refused
} TwSimAudioTask;
void TWHDSIM_CALL TwSimGetAudioTask(TwSimAudioTask* task);

// Message boxes shown through MessageBoxA: recorded and answered with IDOK.
int TWHDSIM_CALL TwSimMessageBoxCount(void);
BOOL TWHDSIM_CALL TwSimGetMessageBox(int index, char* text, int text_size, char* caption, int caption_size,
                                     UINT* type);

#ifdef __cplusplus
}
#endif
