// future: the optional selectors, input monitoring and the I/O format. Only the format change is
// a control call; the other selectors take no lock but the mixer's.
#include "engine/asio_twhda.h"

ASIOError AsioTwHda::CarryOutSelector(long selector, void* opt) {
    switch (selector) {
        case kAsioEnableTimeCodeRead:
            _host.EnableTimeCode(true);
            return ASE_SUCCESS;
        case kAsioDisableTimeCodeRead:
            _host.EnableTimeCode(false);
            return ASE_SUCCESS;
        case kAsioSetInputMonitor: {
            ASIOInputMonitor* monitor = static_cast<ASIOInputMonitor*>(opt);
            if (!monitor) return ASE_InvalidParameter;
            // Monitoring on is the lines unmuted; every monitored input is switched at once.
            AcquireSRWLockExclusive(&_mixer_lock);
            const bool switched = _mixer.SetInputMute(monitor->state == ASIOFalse);
            ReleaseSRWLockExclusive(&_mixer_lock);
            monitor->input = -1;
            return switched ? ASE_SUCCESS : ASE_NotPresent;
        }
        case kAsioCanInputMonitor: {
            AcquireSRWLockExclusive(&_mixer_lock);
            const bool present = _mixer.HasMonitorLines();
            ReleaseSRWLockExclusive(&_mixer_lock);
            return present ? ASE_SUCCESS : ASE_NotPresent;
        }
        case kAsioCanTimeInfo:
        case kAsioCanTimeCode:
            return ASE_SUCCESS;
        case kAsioSetIoFormat: {
            if (!opt) return ASE_InvalidParameter;
            // Inside createBuffers' questions to the host the format would change under the
            // stream being made.
            if (const ASIOError refused = RefuseInsideHostCall("SetIoFormat")) return refused;
            ControlCall call(this);
            if (const ASIOError refused = RefuseAfterRelease("SetIoFormat")) return refused;
            return SetIoFormat(static_cast<ASIOIoFormat*>(opt));
        }
        case kAsioGetIoFormat: {
            ASIOIoFormat* format = static_cast<ASIOIoFormat*>(opt);
            if (!format) return ASE_InvalidParameter;
            if (_stream.Format() == kStreamFormatPcm) {
                format->FormatType = kASIOPCMFormat;
            } else if (_stream.Format() == kStreamFormatDsd) {
                format->FormatType = kASIODSDFormat;
            } else {
                return Fail("ASIO GetIoFormat failure: internal driver state error", ASE_HWMalfunction);
            }
            return ASE_SUCCESS;
        }
        case kAsioCanDoIoFormat: {
            const ASIOIoFormat* format = static_cast<const ASIOIoFormat*>(opt);
            if (!format) return ASE_InvalidParameter;
            if (format->FormatType != kASIOPCMFormat && format->FormatType != kASIODSDFormat)
                return Fail("ASIO CanIoFormat failure: unsupported format", ASE_NotPresent);
            return ASE_SUCCESS;
        }
        default:
            return Fail("ASIO future() failure: selector not supported", ASE_NotPresent);
    }
}

ASIOError AsioTwHda::SetIoFormat(ASIOIoFormat* format) {
    // Before init there is no state mutex to take, and the state test below refuses anyway.
    if (!_state_mutex) return Fail("ASIO SetIoFormat failure: not in initialized state", ASE_NotPresent);
    LockState();
    ASIOError result = ASE_SUCCESS;
    if (_state != Initialized) {
        result = Fail("ASIO SetIoFormat failure: not in initialized state", ASE_NotPresent);
    } else if (format->FormatType == kASIOPCMFormat) {
        _stream.SetPcm(SampleRate());
    } else if (format->FormatType == kASIODSDFormat && _driver_info.dsd_capable != 0) {
        _stream.SetDsd();
    } else {
        format->FormatType = kASIOFormatInvalid;
        result = Fail("ASIO SetIoFormat failure: unsupported format", ASE_NotPresent);
    }
    PublishQueries();
    UnlockState();
    return result;
}
