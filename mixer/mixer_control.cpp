// Input monitoring through the codec's Windows mixer: the mixer device is found afresh at every
// use through the codec's device interfaces, and the mute controls of its line-in and microphone
// lines on the speakers destination are switched.
#include "mixer/mixer_control.h"

#include <setupapi.h>
#include <mmddk.h>
#include <mmreg.h>
#include <cstdlib>

#include "common/kernel_protocol.h"

namespace {

// Room for a device path of 260 wide characters after the record's 4-byte size field.
constexpr DWORD kDetailRecordSize = 524;
// Header size of the wide interface-detail record on a 32-bit system.
constexpr DWORD kWideDetailHeaderSize = 6;
// The mark of a line that the lookup did not find.
constexpr DWORD kLineNotFound = static_cast<DWORD>(-1);

// A 64-bit build stops here, because the pointers in the last two records widen. That also keeps
// the detail header size of 6, which holds for 32 bits only, from being used there.
static_assert(sizeof(MIXERCAPSA) == 48 && sizeof(MIXERLINEA) == 168 && sizeof(MIXERCONTROLA) == 148 &&
                  sizeof(MIXERLINECONTROLSA) == 24 && sizeof(MIXERCONTROLDETAILS) == 24,
              "the 32-bit mixer records");

// None lets the search go on to the next audio interface, while Failed ends it altogether.
enum class NameMatch { None, Found, Failed };

// Looks for the mixer device whose device-interface name is `path`, letter case aside.
NameMatch FindMixerByInterface(const WCHAR* path, UINT* mixer_id) {
    const UINT count = mixerGetNumDevs();
    for (UINT id = 0; id < count; ++id) {
        // The messages take the device id in place of a mixer handle.
        HMIXER device = reinterpret_cast<HMIXER>(static_cast<UINT_PTR>(id));
        // The size is in bytes: an answer of 120 makes room for 61 characters, 60 for the name and
        // the added zero.
        ULONG size = 0;
        if (mixerMessage(device, DRV_QUERYDEVICEINTERFACESIZE, reinterpret_cast<DWORD_PTR>(&size), 0) != 0)
            return NameMatch::Failed;
        // One character more than asked for, zeroed, so that the name ends whatever the driver wrote.
        WCHAR* name = static_cast<WCHAR*>(calloc(size / sizeof(WCHAR) + 1, sizeof(WCHAR)));
        if (!name) return NameMatch::Failed;
        if (mixerMessage(device, DRV_QUERYDEVICEINTERFACE, reinterpret_cast<DWORD_PTR>(name), size) != 0) {
            free(name);
            return NameMatch::Failed;
        }
        const bool equal = lstrcmpiW(name, path) == 0;
        free(name);
        if (equal) {
            *mixer_id = id;
            return NameMatch::Found;
        }
    }
    return NameMatch::None;
}

// Walks the device set for the codec device and its audio filter that a mixer belongs to.
bool SearchDeviceSet(HDEVINFO set, SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail, UINT* mixer_id) {
    // The loop ends only by a return. Running out of devices is one way to get false, so a codec
    // without a matching mixer looks the same to the caller as no codec.
    for (DWORD device_index = 0;; ++device_index) {
        SP_DEVINFO_DATA device = {};
        device.cbSize = sizeof device;
        if (!SetupDiEnumDeviceInfo(set, device_index, &device)) return false;

        SP_DEVICE_INTERFACE_DATA codec = {};
        codec.cbSize = sizeof codec;
        // Asking for interface 0 is enough to tell whether this device is the codec, and the
        // record itself is not used further. ERROR_NO_MORE_ITEMS means that the device has no such
        // interface and is passed over; any other error gives up the search.
        if (!SetupDiEnumDeviceInterfaces(set, &device, &kCodecDeviceInterfaceClass, 0, &codec)) {
            if (GetLastError() == ERROR_NO_MORE_ITEMS) continue;
            return false;
        }

        for (DWORD audio_index = 0;; ++audio_index) {
            SP_DEVICE_INTERFACE_DATA audio = {};
            audio.cbSize = sizeof audio;
            if (!SetupDiEnumDeviceInterfaces(set, &device, &kKsCategoryAudio, audio_index, &audio)) break;
            // The one detail buffer serves every interface in turn, so DevicePath holds until the
            // next round. Its cbSize must be set beforehand, as FindCodecMixerId does. A path too
            // long for the record fails the call and with it the search.
            if (!SetupDiGetDeviceInterfaceDetailW(set, &audio, detail, kDetailRecordSize, nullptr, nullptr))
                return false;

            // A match writes *mixer_id before the filter is tried, so the id counts only when this
            // function returns true.
            const NameMatch match = FindMixerByInterface(detail->DevicePath, mixer_id);
            if (match == NameMatch::Failed) return false;
            if (match == NameMatch::None) continue;

            // The mixer counts only when its filter can be opened.
            HANDLE filter = CreateFileW(detail->DevicePath, GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
            if (filter == INVALID_HANDLE_VALUE) return false;
            CloseHandle(filter);
            return true;
        }
    }
}

}  // namespace

// The line and control records start without values. FindMonitorLines fills them, so they may be
// read only after OpenMixer has returned true.
MixerControl::MixerControl() : _destination_count(0), _mixer_handle(nullptr), _is_open(FALSE) {}

MixerControl::~MixerControl() { CloseMixer(); }

// OpenMixer already fails when neither line exists or when a line it found has no mute control, so
// true also means that each line found has one.
bool MixerControl::HasMonitorLines() {
    if (!OpenMixer()) return false;
    const bool found = _line_in_line.dwSource != kLineNotFound || _mic_line.dwSource != kLineNotFound;
    CloseMixer();
    return found;
}

// Mutes or unmutes whichever of the two lines exist. One success is enough for true, even if the
// other line failed. The array has a value for each of two channels, so lines with more channels
// are passed over: SetMuteControl would have the mixer read beyond its end.
bool MixerControl::SetInputMute(bool mute) {
    DWORD values[2] = {mute ? 1u : 0u, mute ? 1u : 0u};
    if (!OpenMixer()) return false;
    int switched = 0;
    if (_mic_line.dwSource != kLineNotFound && _mic_line.cChannels <= 2)
        switched += SetMuteControl(_mic_line, _mic_mute_control, values) == MMSYSERR_NOERROR;
    if (_line_in_line.dwSource != kLineNotFound && _line_in_line.cChannels <= 2)
        switched += SetMuteControl(_line_in_line, _line_in_mute_control, values) == MMSYSERR_NOERROR;
    CloseMixer();
    return switched > 0;
}

// On success the mixer stays open and the caller must close it with CloseMixer before opening
// again, as there is one handle member. On failure nothing is left open.
bool MixerControl::OpenMixer() {
    UINT mixer_id;
    if (!FindCodecMixerId(&mixer_id)) return false;
    MIXERCAPSA caps;
    if (mixerGetDevCapsA(mixer_id, &caps, sizeof caps) != MMSYSERR_NOERROR) return false;
    if (caps.wMid != MM_MICROSOFT || caps.wPid != MM_MSFT_WDMAUDIO_MIXER) return false;
    if (mixerOpen(&_mixer_handle, mixer_id, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) return false;
    _destination_count = caps.cDestinations;
    // Set before the lines are looked up, because CloseMixer closes the handle only when this flag
    // is set, and the failure path below relies on it.
    _is_open = TRUE;
    if (FindMonitorLines()) return true;
    CloseMixer();
    return false;
}

// The flag decides, not the handle, so a second call or one without an open mixer does nothing.
void MixerControl::CloseMixer() {
    if (_is_open) mixerClose(_mixer_handle);
    _is_open = FALSE;
}

bool MixerControl::FindMonitorLines() {
    HMIXEROBJ mixer = reinterpret_cast<HMIXEROBJ>(_mixer_handle);

    _speakers_line.cbStruct = sizeof _speakers_line;
    // Clears the type left by an earlier call, which would otherwise end the loop below before it
    // asked the mixer anything.
    _speakers_line.dwComponentType = 0;
    if (_destination_count == 0) return false;
    // The type is tested before the count. With two destinations and the speakers at 1, the loop
    // asks for 0 and 1 and then ends on the type, without reaching the count check at 2. Without
    // speakers, that check returns false.
    for (DWORD destination = 0; _speakers_line.dwComponentType != MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
         ++destination) {
        if (destination == _destination_count) return false;
        _speakers_line.dwDestination = destination;
        if (mixerGetLineInfoA(mixer, &_speakers_line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_DESTINATION) !=
            MMSYSERR_NOERROR)
            return false;
    }

    // dwSource doubles as the found flag: real sources count up from 0 and do not reach the mark.
    // Both are reset because the members keep the results of an earlier call.
    _line_in_line.dwSource = kLineNotFound;
    _mic_line.dwSource = kLineNotFound;
    for (DWORD source = 0; source < _speakers_line.cConnections; ++source) {
        MIXERLINEA line = {};
        line.cbStruct = sizeof line;
        line.dwDestination = _speakers_line.dwDestination;
        line.dwSource = source;
        if (mixerGetLineInfoA(mixer, &line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_SOURCE) != MMSYSERR_NOERROR)
            return false;
        // If several sources have the same type, the last one stays.
        if (line.dwComponentType == MIXERLINE_COMPONENTTYPE_SRC_LINE) _line_in_line = line;
        if (line.dwComponentType == MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE) _mic_line = line;
    }
    if (_line_in_line.dwSource == kLineNotFound && _mic_line.dwSource == kLineNotFound) return false;

    struct Lookup {
        const MIXERLINEA& line;
        MIXERCONTROLA* control;
    } lookups[] = {{_line_in_line, &_line_in_mute_control}, {_mic_line, &_mic_mute_control}};
    // A line that was found but has no mute control fails the whole lookup, even if the other line
    // has one.
    for (const Lookup& lookup : lookups) {
        if (lookup.line.dwSource == kLineNotFound) continue;
        MIXERLINECONTROLSA controls = {};
        controls.cbStruct = sizeof controls;
        controls.dwLineID = lookup.line.dwLineID;
        controls.dwControlType = MIXERCONTROL_CONTROLTYPE_MUTE;
        // Exactly one control is asked for, and its record goes straight into the member that
        // SetInputMute later passes on.
        controls.cControls = 1;
        controls.cbmxctrl = sizeof(MIXERCONTROLA);
        controls.pamxctrl = lookup.control;
        if (mixerGetLineControlsA(mixer, &controls, MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ONEBYTYPE) !=
            MMSYSERR_NOERROR)
            return false;
    }
    return true;
}

// The mixer reads one value per channel, so `values` must hold line.cChannels entries: a mono line
// uses the first, a stereo line both. Controls with several items per channel would need more and
// are refused.
MMRESULT MixerControl::SetMuteControl(const MIXERLINEA& line, const MIXERCONTROLA& control, DWORD values[2]) {
    if (line.cChannels == 0 || control.cMultipleItems > 1) return MMSYSERR_INVALPARAM;
    MIXERCONTROLDETAILS details = {};
    details.cbStruct = sizeof details;
    details.dwControlID = control.dwControlID;
    details.cChannels = line.cChannels;
    details.cMultipleItems = control.cMultipleItems;
    // The size of a single value, not of the array.
    details.cbDetails = sizeof(MIXERCONTROLDETAILS_BOOLEAN);
    details.paDetails = values;
    return mixerSetControlDetails(reinterpret_cast<HMIXEROBJ>(_mixer_handle), &details,
                                  MIXER_OBJECTF_HMIXER | MIXER_SETCONTROLDETAILSF_VALUE);
}

bool MixerControl::FindCodecMixerId(UINT* mixer_id) {
    auto* detail = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(malloc(kDetailRecordSize));
    if (!detail) return false;
    detail->cbSize = kWideDetailHeaderSize;
    bool found = false;
    // All classes are asked for at once, since the search needs both the codec interface and the
    // audio interfaces of the same device from one set. Devices that are not present are left out.
    HDEVINFO set = SetupDiGetClassDevsA(nullptr, nullptr, nullptr,
                                        DIGCF_PRESENT | DIGCF_ALLCLASSES | DIGCF_DEVICEINTERFACE);
    if (set != INVALID_HANDLE_VALUE) {
        found = SearchDeviceSet(set, detail, mixer_id);
        SetupDiDestroyDeviceInfoList(set);
    }
    free(detail);
    return found;
}
