// init: connects the object to the codec's kernel driver, learns the codec's channels and
// rates, creates the state mutex and registers the power window class.
#include "engine/asio_twhda.h"

#include "common/device_path.h"

namespace {
constexpr DWORD kDevicePathCapacity = 260;

// The rate to report when the codec lacks `rate`: 48000 Hz if it has that, else its lowest.
// 0 when the codec has `rate`, or has no PCM rate at all.
uint32_t ReplacementRate(uint32_t rate, uint32_t rate_mask) {
    if (PcmRateInMask(rate, rate_mask)) return 0;
    if (PcmRateInMask(48000, rate_mask)) return 48000;
    for (uint32_t candidate : kPcmRates)
        if (PcmRateInMask(candidate, rate_mask)) return candidate;
    return 0;
}
}  // namespace

ASIOBool AsioTwHda::ConnectCodec() {
    ControlCall call(this);
    if (RefuseAfterRelease("init()")) return ASIOFalse;
    if (_state >= Initialized) return ASIOTrue;
    // Invalid: a failed rate change left the device, the state mutex, the buffers and both
    // threads in place. The destructor tears them down; closing any here would pull the
    // handles from under the callback thread.
    if (_state != Loaded) {
        Fail("ASIO init() failure: internal state error", ASE_NotPresent);
        return ASIOFalse;
    }

    const char* failure = nullptr;
    char path[kDevicePathCapacity];
    if (!FindDevicePath(path, sizeof path)) {
        failure = "ASIO init() failure: can't determine device path";
    } else if (!_kernel.Open(path)) {
        failure = "ASIO init() failure: can't access kernel driver";
    } else if (!_kernel.SendKernelRequest(IOCTL_ASIO_GET_INFO, nullptr, 0, &_driver_info, sizeof _driver_info)) {
        failure = "ASIO init() failure: invalid kernel driver version";
    } else if (_driver_info.input_channels > kMaxChannelsPerDirection ||
               _driver_info.output_channels > kMaxChannelsPerDirection) {
        // The channel tables and masks hold 32 channels a direction: a larger answer does not
        // come from a kernel driver that speaks this protocol.
        SetLastError(ERROR_INVALID_DATA);
        failure = "ASIO init() failure: invalid kernel driver version";
    } else {
        // Created owned: the rest of init runs under the state lock.
        _state_mutex = CreateMutexA(nullptr, TRUE, nullptr);
        if (!_state_mutex || GetLastError() == ERROR_ALREADY_EXISTS || !_power.CreateAwakeEvent())
            failure = "ASIO init() failure: can't create Win32 Mutex Object for state management";
    }

    if (failure) {
        // Closing may touch the thread's last error; the caller sees the failing step's.
        const DWORD error = GetLastError();
        _log.Line("{}: system error {e}", failure, error);
        Fail(failure, ASE_NotPresent);
        _kernel.Close();
        if (_state_mutex) {
            CloseHandle(_state_mutex);
            _state_mutex = nullptr;
        }
        _power.CloseAwakeEvent();
        SetLastError(error);
        return ASIOFalse;
    }

    // Another driver object of this process may hold the class: init still succeeds, and
    // these buffers get no power window.
    if (!_power.RegisterWindowClass())
        Fail("ASIO init() failure: unable to initialize power event window class", ASE_OK);

    // The driver starts at 44100 Hz; a codec without that rate could not stream what the
    // driver would report.
    if (const uint32_t rate = ReplacementRate(SampleRate(), _driver_info.rate_mask)) {
        _sample_rate.store(rate, std::memory_order_release);
        _stream.SetRate(rate);
    }

    ReportCodec(path);
    _state = Initialized;
    PublishQueries();
    UnlockState();
    return ASIOTrue;
}
