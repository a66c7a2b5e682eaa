#include "mixer/mixer_control.h"

MixerControl::MixerControl() : _destination_count(0), _mixer_handle(nullptr), _is_open(FALSE) {}

MixerControl::~MixerControl() { CloseMixer(); }

bool MixerControl::HasMonitorLines() { return false; }

bool MixerControl::SetInputMute(bool) { return false; }

bool MixerControl::OpenMixer() { return false; }

void MixerControl::CloseMixer() {
    if (_is_open) mixerClose(_mixer_handle);
    _is_open = FALSE;
}

bool MixerControl::FindMonitorLines() { return false; }

MMRESULT MixerControl::SetMuteControl(const MIXERLINEA&, const MIXERCONTROLA&, DWORD*) { return MMSYSERR_NOTSUPPORTED; }

bool MixerControl::FindCodecMixerId(UINT*) { return false; }
