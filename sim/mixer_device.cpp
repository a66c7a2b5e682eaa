// The codec's Windows mixer behind winmm's mixer functions: configured devices, their
// destinations and sources, and the mute controls of the sources. The checks are those the
// real calls make: structure sizes, handles, ids, flags, and detail records that fit the control.
#include <windows.h>
#include <mmsystem.h>
#include <mmddk.h>
#include <mmreg.h>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "sim/mixer_device.h"
#include "sim/sim_state.h"

namespace {

constexpr DWORD kObjectTypeMask = 0xF0000000;
// A destination's line id has all ones in its high word, where a source's id holds the source
// index. A source index of 0xFFFF would therefore read as a destination.
constexpr DWORD kDestinationLineTag = 0xFFFF0000;
constexpr MMVERSION kDriverVersion = 0x0600;
constexpr char kProductName[] = "TW HD Audio Mixer";

struct Source {
    DWORD component_type;
    DWORD channels;
    int mute;  // TWSIM_MUTE_*
};

struct Destination {
    DWORD component_type;
    DWORD channels;
    std::vector<Source> sources;
};

// Its position in MixerState::mixers is the device id, so the order in which mixers are added
// decides the ids.
struct Mixer {
    WORD mid;
    WORD pid;
    std::string interface_name;
    std::vector<Destination> destinations;
};

// The index survives additions to the mixer list, which can move the elements and would leave a
// pointer dangling.
struct OpenHandle {
    HMIXER handle;
    size_t mixer;
};

struct MixerState {
    std::vector<Mixer> mixers;
    std::vector<OpenHandle> handles;
    std::vector<TwSimMuteWrite> writes;
    TwSimMixerCounters counters = {};
};

// Call only under a sim::Guard.
MixerState& Mixers() {
    static MixerState state;
    return state;
}

// Handle values are never reused, not even across resets, so a stale handle stays invalid.
// They lie far above any device id, as the calls that take either tell them apart by value.
HMIXER NewHandle() {
    // Kept outside MixerState, so ResetMixers cannot rewind it. The first handle is 0x6D780004,
    // the next 0x6D780008. The increment is not atomic and relies on the caller's Guard.
    static uintptr_t next = 0x6D780000;
    next += 4;
    return reinterpret_cast<HMIXER>(next);
}

// Each call here counts towards an injection's turn, so an entry point asks exactly once, before
// it checks its arguments. An injected error of 0 would pass as no failure.
MMRESULT Injected(const char* name) {
    DWORD error;
    return sim::ShouldFail(name, &error) ? static_cast<MMRESULT>(error) : MMSYSERR_NOERROR;
}

// The result points into the live mixer list, so it holds only while the caller keeps its Guard
// and neither adds nor clears mixers. Null means that the handle is not open.
const Mixer* FromHandle(HMIXEROBJ object, size_t* index) {
    MixerState& state = Mixers();
    for (const OpenHandle& open : state.handles) {
        // TwSimClearMixers leaves the handles listed, so an index can lie past the end of the
        // mixer list; such a handle counts as unknown.
        if (reinterpret_cast<HMIXEROBJ>(open.handle) != object || open.mixer >= state.mixers.size()) continue;
        *index = open.mixer;
        return &state.mixers[open.mixer];
    }
    return nullptr;
}

// For the calls that take a device id or an open handle.
const Mixer* FromIdOrHandle(UINT_PTR value, size_t* index) {
    // A value below the number of mixers is a device id. With one mixer, 0 is the device, while 1
    // and 0x6D780004 both go on to FromHandle.
    if (value < Mixers().mixers.size()) {
        *index = value;
        return &Mixers().mixers[value];
    }
    return FromHandle(reinterpret_cast<HMIXEROBJ>(value), index);
}

// Line and control queries are served through an open handle only, with one of the query
// types that `query_mask` covers.
MMRESULT CheckFlags(DWORD flags, DWORD query_mask) {
    // An undefined query value inside `query_mask` still passes here; the caller's switch rejects
    // it in its default case.
    if ((flags & ~(kObjectTypeMask | query_mask)) != 0) return MMSYSERR_INVALFLAG;
    // MIXER_OBJECTF_MIXER is 0, so flags without an object type mean a device id and are refused,
    // even if that id exists.
    if ((flags & kObjectTypeMask) != MIXER_OBJECTF_HMIXER) return MMSYSERR_INVALFLAG;
    return MMSYSERR_NOERROR;
}

const char* LineName(DWORD component_type) {
    switch (component_type) {
        case MIXERLINE_COMPONENTTYPE_DST_SPEAKERS: return "Speakers";
        case MIXERLINE_COMPONENTTYPE_SRC_LINE: return "Line In";
        case MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE: return "Microphone";
        default: return "Line";
    }
}

// ResolveLine undoes this packing. Source 1 of destination 0 gets 0x00010000 and source 0 gets 0,
// while FillLine gives destination 0 itself 0xFFFF0000. Both indexes must fit in 16 bits.
DWORD SourceLineId(DWORD destination, DWORD source) { return (source << 16) | destination; }

// Fills a destination line (`source` null) or one of its sources; cbStruct stays as given.
void FillLine(const Mixer& mixer, DWORD d, DWORD s, const Source* source, MIXERLINEA* line) {
    const Destination& destination = mixer.destinations[d];
    const DWORD type = source ? source->component_type : destination.component_type;
    line->dwDestination = d;
    line->dwSource = source ? s : 0;
    line->dwLineID = source ? SourceLineId(d, s) : (kDestinationLineTag | d);
    line->fdwLine = MIXERLINE_LINEF_ACTIVE | (source ? MIXERLINE_LINEF_SOURCE : 0);
    line->dwUser = 0;
    line->dwComponentType = type;
    line->cChannels = source ? source->channels : destination.channels;
    line->cConnections = source ? 0 : static_cast<DWORD>(destination.sources.size());
    // A source whose mute refuses writes still reports its control; the refusal shows only when
    // the control is set.
    line->cControls = source && source->mute != TWSIM_MUTE_NONE ? 1 : 0;
    lstrcpynA(line->szShortName, LineName(type), MIXER_SHORT_NAME_CHARS);
    lstrcpynA(line->szName, LineName(type), MIXER_LONG_NAME_CHARS);
    line->Target.dwType =
        type == MIXERLINE_COMPONENTTYPE_DST_SPEAKERS ? MIXERLINE_TARGETTYPE_WAVEOUT : MIXERLINE_TARGETTYPE_UNDEFINED;
    line->Target.dwDeviceID = 0;
    line->Target.wMid = mixer.mid;
    line->Target.wPid = mixer.pid;
    line->Target.vDriverVersion = kDriverVersion;
    lstrcpynA(line->Target.szPname, kProductName, MAXPNAMELEN);
}

// What a line id names: a destination (`*source` null) or a source; false when neither. A
// source's mute control has its line's id.
bool ResolveLine(const Mixer& mixer, DWORD id, DWORD* d, DWORD* s, const Source** source) {
    *d = id & 0xFFFF;
    *source = nullptr;
    if (*d >= mixer.destinations.size()) return false;
    // Tested before the source index is read, because the tag fills the same high word. `*s` stays
    // unset for a destination, so callers may use it only when `*source` is not null.
    if ((id & kDestinationLineTag) == kDestinationLineTag) return true;
    *s = id >> 16;
    if (*s >= mixer.destinations[*d].sources.size()) return false;
    *source = &mixer.destinations[*d].sources[*s];
    return true;
}

}  // namespace

namespace sim {

void ResetMixers() {
    Guard guard;
    MixerState& state = Mixers();
    state = MixerState();
    Destination speakers = {MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 2, {}};
    speakers.sources.push_back({MIXERLINE_COMPONENTTYPE_SRC_LINE, 2, TWSIM_MUTE_ACCEPTS});
    speakers.sources.push_back({MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, 2, TWSIM_MUTE_ACCEPTS});
    // The interface name is the path that ApplyDefaults gives the default device's filter
    // interface, so a client can match the mixer to that device.
    state.mixers.push_back({MM_MICROSOFT, MM_MSFT_WDMAUDIO_MIXER, TwSimDefaultFilterPath(), {speakers}});
}

}  // namespace sim

namespace {
// Works in whatever order the files' static objects are set up, because the lock, the mixer state
// and the filter path are all created on first use.
struct Startup {
    Startup() { sim::ResetMixers(); }
} startup;
}  // namespace

extern "C" {

UINT WINAPI Sim_mixerGetNumDevs(void) {
    // The return value is a count and cannot carry an error code, so an injected failure shows as
    // no devices.
    if (Injected("mixerGetNumDevs")) return 0;
    sim::Guard guard;
    return static_cast<UINT>(Mixers().mixers.size());
}

MMRESULT WINAPI Sim_mixerGetDevCapsA(UINT_PTR id, MIXERCAPSA* caps, UINT size) {
    if (MMRESULT error = Injected("mixerGetDevCapsA")) return error;
    sim::Guard guard;
    size_t index;
    // Resolved before `caps` is checked, so an unknown device gives MMSYSERR_BADDEVICEID even when
    // `caps` is null.
    const Mixer* mixer = FromIdOrHandle(id, &index);
    if (!mixer) return MMSYSERR_BADDEVICEID;
    if (!caps) return MMSYSERR_INVALPARAM;
    MIXERCAPSA full = {};
    full.wMid = mixer->mid;
    full.wPid = mixer->pid;
    full.vDriverVersion = kDriverVersion;
    lstrcpynA(full.szPname, kProductName, MAXPNAMELEN);
    full.cDestinations = static_cast<DWORD>(mixer->destinations.size());
    // As winmm does: as much of the record as the caller made room for.
    memcpy(caps, &full, std::min<size_t>(size, sizeof full));
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI Sim_mixerOpen(HMIXER* handle, UINT id, DWORD_PTR, DWORD_PTR, DWORD flags) {
    if (MMRESULT error = Injected("mixerOpen")) return error;
    if (!handle) return MMSYSERR_INVALPARAM;
    // Served: a device id and no callback (MIXER_OBJECTF_MIXER | CALLBACK_NULL).
    if (flags != 0) return MMSYSERR_INVALFLAG;
    sim::Guard guard;
    MixerState& state = Mixers();
    if (id >= state.mixers.size()) return MMSYSERR_BADDEVICEID;
    *handle = NewHandle();
    state.handles.push_back({*handle, id});
    // `opens` only grows until a reset, while `open_handles` falls with each close, so a handle
    // left open shows as a nonzero `open_handles`.
    ++state.counters.opens;
    ++state.counters.open_handles;
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI Sim_mixerClose(HMIXER handle) {
    if (MMRESULT error = Injected("mixerClose")) return error;
    sim::Guard guard;
    MixerState& state = Mixers();
    for (auto it = state.handles.begin(); it != state.handles.end(); ++it) {
        if (it->handle != handle) continue;
        // Erasing invalidates the iterator, so the loop must not go on. A second close of the same
        // handle finds nothing and leaves the counters alone.
        state.handles.erase(it);
        --state.counters.open_handles;
        ++state.counters.closes;
        return MMSYSERR_NOERROR;
    }
    return MMSYSERR_INVALHANDLE;
}

DWORD WINAPI Sim_mixerMessage(HMIXER handle, UINT message, DWORD_PTR param1, DWORD_PTR param2) {
    if (MMRESULT error = Injected("mixerMessage")) return error;
    sim::Guard guard;
    size_t index;
    // The handle may also be a device id cast to HMIXER, so the interface can be queried without
    // opening the mixer.
    const Mixer* mixer = FromIdOrHandle(reinterpret_cast<UINT_PTR>(handle), &index);
    if (!mixer) return MMSYSERR_BADDEVICEID;
    const std::string& name = mixer->interface_name;
    // Bytes, not characters, with the terminating null included: a name of 3 characters needs 8.
    const ULONG bytes = static_cast<ULONG>(sizeof(WCHAR) * (name.size() + 1));
    switch (message) {
        case DRV_QUERYDEVICEINTERFACESIZE:
            if (!param1) return MMSYSERR_INVALPARAM;
            *reinterpret_cast<ULONG*>(param1) = bytes;
            return MMSYSERR_NOERROR;
        case DRV_QUERYDEVICEINTERFACE: {
            if (!param1) return MMSYSERR_INVALPARAM;
            // `param2` is the buffer's size in bytes. If it is too small, nothing is written.
            if (param2 < bytes) return MMSYSERR_MOREDATA;
            WCHAR* out = reinterpret_cast<WCHAR*>(param1);
            // Runs up to and including size() to copy the null as well. The unsigned cast keeps
            // bytes above 0x7F from being sign-extended; each byte becomes one WCHAR without code
            // page conversion.
            for (size_t i = 0; i <= name.size(); ++i) out[i] = static_cast<unsigned char>(name.c_str()[i]);
            return MMSYSERR_NOERROR;
        }
        default:
            return MMSYSERR_NOTSUPPORTED;
    }
}

MMRESULT WINAPI Sim_mixerGetLineInfoA(HMIXEROBJ object, MIXERLINEA* line, DWORD flags) {
    if (MMRESULT error = Injected("mixerGetLineInfoA")) return error;
    if (MMRESULT error = CheckFlags(flags, MIXER_GETLINEINFOF_QUERYMASK)) return error;
    if (!line || line->cbStruct != sizeof(MIXERLINEA)) return MMSYSERR_INVALPARAM;
    sim::Guard guard;
    size_t index;
    const Mixer* mixer = FromHandle(object, &index);
    if (!mixer) return MMSYSERR_INVALHANDLE;
    // Copied out first, because FillLine writes to the same record that holds the query.
    const DWORD d = line->dwDestination;
    switch (flags & MIXER_GETLINEINFOF_QUERYMASK) {
        case MIXER_GETLINEINFOF_DESTINATION:
            if (d >= mixer->destinations.size()) return MIXERR_INVALLINE;
            FillLine(*mixer, d, 0, nullptr, line);
            return MMSYSERR_NOERROR;
        case MIXER_GETLINEINFOF_SOURCE: {
            const DWORD s = line->dwSource;
            if (d >= mixer->destinations.size() || s >= mixer->destinations[d].sources.size())
                return MIXERR_INVALLINE;
            FillLine(*mixer, d, s, &mixer->destinations[d].sources[s], line);
            return MMSYSERR_NOERROR;
        }
        case MIXER_GETLINEINFOF_LINEID:
        case MIXER_GETLINEINFOF_COMPONENTTYPE:
        case MIXER_GETLINEINFOF_TARGETTYPE:
            return MMSYSERR_NOTSUPPORTED;  // not served: the codec's users walk the lines by index
        default:
            return MMSYSERR_INVALFLAG;
    }
}

MMRESULT WINAPI Sim_mixerGetLineControlsA(HMIXEROBJ object, MIXERLINECONTROLSA* controls, DWORD flags) {
    if (MMRESULT error = Injected("mixerGetLineControlsA")) return error;
    if (MMRESULT error = CheckFlags(flags, MIXER_GETLINECONTROLSF_QUERYMASK)) return error;
    if (!controls || controls->cbStruct != sizeof(MIXERLINECONTROLSA)) return MMSYSERR_INVALPARAM;
    sim::Guard guard;
    size_t index;
    const Mixer* mixer = FromHandle(object, &index);
    if (!mixer) return MMSYSERR_INVALHANDLE;
    switch (flags & MIXER_GETLINECONTROLSF_QUERYMASK) {
        case MIXER_GETLINECONTROLSF_ONEBYTYPE: break;
        case MIXER_GETLINECONTROLSF_ALL:
        case MIXER_GETLINECONTROLSF_ONEBYID: return MMSYSERR_NOTSUPPORTED;  // not served
        default: return MMSYSERR_INVALFLAG;
    }
    if (controls->cControls != 1 || controls->cbmxctrl != sizeof(MIXERCONTROLA) || !controls->pamxctrl)
        return MMSYSERR_INVALPARAM;
    DWORD d, s;
    const Source* source;
    if (!ResolveLine(*mixer, controls->dwLineID, &d, &s, &source)) return MIXERR_INVALLINE;
    // Destinations have no controls, and a source has at most its mute. The null test must come
    // first, as the next one dereferences `source`.
    if (!source || source->mute == TWSIM_MUTE_NONE || controls->dwControlType != MIXERCONTROL_CONTROLTYPE_MUTE)
        return MIXERR_INVALCONTROL;
    MIXERCONTROLA* control = controls->pamxctrl;
    memset(control, 0, sizeof *control);
    control->cbStruct = sizeof *control;
    // Sim_mixerSetControlDetails passes this id to ResolveLine to find the source again.
    control->dwControlID = controls->dwLineID;
    control->dwControlType = MIXERCONTROL_CONTROLTYPE_MUTE;
    control->cMultipleItems = 0;
    lstrcpynA(control->szShortName, "Mute", MIXER_SHORT_NAME_CHARS);
    lstrcpynA(control->szName, "Mute", MIXER_LONG_NAME_CHARS);
    control->Bounds.dwMinimum = 0;
    control->Bounds.dwMaximum = 1;
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI Sim_mixerSetControlDetails(HMIXEROBJ object, MIXERCONTROLDETAILS* details, DWORD flags) {
    if (MMRESULT error = Injected("mixerSetControlDetails")) return error;
    if (MMRESULT error = CheckFlags(flags, MIXER_SETCONTROLDETAILSF_QUERYMASK)) return error;
    if (!details || details->cbStruct != sizeof(MIXERCONTROLDETAILS)) return MMSYSERR_INVALPARAM;
    sim::Guard guard;
    size_t index;
    const Mixer* mixer = FromHandle(object, &index);
    if (!mixer) return MMSYSERR_INVALHANDLE;
    switch (flags & MIXER_SETCONTROLDETAILSF_QUERYMASK) {
        case MIXER_SETCONTROLDETAILSF_VALUE: break;
        case MIXER_SETCONTROLDETAILSF_CUSTOM: return MMSYSERR_NOTSUPPORTED;  // no custom controls here
        default: return MMSYSERR_INVALFLAG;
    }
    DWORD d, s;
    const Source* source;
    // The order matters: ResolveLine sets `source`, the null test excludes destinations, and only
    // then is `mute` read. Past this check `d` and `s` are both set.
    if (!ResolveLine(*mixer, details->dwControlID, &d, &s, &source) || !source || source->mute == TWSIM_MUTE_NONE)
        return MIXERR_INVALCONTROL;
    // A boolean control: no multiple items, one value for all channels or one per channel.
    if (details->cMultipleItems != 0 || details->cChannels == 0 ||
        (details->cChannels != 1 && details->cChannels != source->channels) ||
        details->cbDetails != sizeof(MIXERCONTROLDETAILS_BOOLEAN) || !details->paDetails)
        return MMSYSERR_INVALPARAM;
    // Comes after the record checks, so a malformed record is reported as such even on a refusing
    // control. A refused write leaves nothing in `writes`.
    if (source->mute == TWSIM_MUTE_REFUSES) return MMSYSERR_ERROR;
    const auto* values = static_cast<const MIXERCONTROLDETAILS_BOOLEAN*>(details->paDetails);
    for (DWORD c = 0; c < source->channels; ++c) {
        // A single value is spread over all channels: with 2 channels and cChannels 1, values[0]
        // is recorded for c 0 and again for c 1. It is stored as given, not reduced to 0 or 1.
        const DWORD value = static_cast<DWORD>(values[details->cChannels == 1 ? 0 : c].fValue);
        // Only the log changes. Source::mute tells whether writes are accepted, not whether the
        // line is muted, so it stays as configured.
        Mixers().writes.push_back({static_cast<int>(index), d, s, c, value});
    }
    return MMSYSERR_NOERROR;
}

void TWHDSIM_CALL TwSimClearMixers(void) {
    sim::Guard guard;
    // Handles, recorded writes and counters stay. An open handle stops resolving until a mixer is
    // added at its index again.
    Mixers().mixers.clear();
}

int TWHDSIM_CALL TwSimAddMixer(WORD mid, WORD pid, const char* interface_name) {
    sim::Guard guard;
    auto& mixers = Mixers().mixers;
    mixers.push_back({mid, pid, interface_name, {}});
    return static_cast<int>(mixers.size()) - 1;
}

int TWHDSIM_CALL TwSimAddMixerDestination(int mixer, DWORD component_type, DWORD channels) {
    sim::Guard guard;
    // at() throws std::out_of_range for an unknown index; a negative one becomes a huge size_t and
    // ends the same way.
    auto& destinations = Mixers().mixers.at(static_cast<size_t>(mixer)).destinations;
    destinations.push_back({component_type, channels, {}});
    return static_cast<int>(destinations.size()) - 1;
}

int TWHDSIM_CALL TwSimAddMixerSource(int mixer, int destination, DWORD component_type, DWORD channels, int mute) {
    sim::Guard guard;
    auto& sources =
        Mixers().mixers.at(static_cast<size_t>(mixer)).destinations.at(static_cast<size_t>(destination)).sources;
    sources.push_back({component_type, channels, mute});
    return static_cast<int>(sources.size()) - 1;
}

void TWHDSIM_CALL TwSimGetMixerCounters(TwSimMixerCounters* counters) {
    sim::Guard guard;
    *counters = Mixers().counters;
}

int TWHDSIM_CALL TwSimMuteWriteCount(void) {
    sim::Guard guard;
    // Counts channels, not calls: one accepted write to a stereo source adds 2.
    return static_cast<int>(Mixers().writes.size());
}

BOOL TWHDSIM_CALL TwSimGetMuteWrite(int index, TwSimMuteWrite* write) {
    sim::Guard guard;
    const auto& writes = Mixers().writes;
    if (index < 0 || static_cast<size_t>(index) >= writes.size()) return FALSE;
    *write = writes[static_cast<size_t>(index)];
    return TRUE;
}

}  // extern "C"
