// Input monitoring through the codec's Windows mixer: finds the mixer device that belongs to
// the codec and switches the mute controls of its line-in and microphone lines. The device is
// found, opened and closed again by every public operation; nothing is cached between calls.
#pragma once

#include <windows.h>
#include <mmsystem.h>

class MixerControl {
public:
    MixerControl();
    virtual ~MixerControl();

    bool HasMonitorLines();
    bool SetInputMute(bool mute);

    bool OpenMixer();
    void CloseMixer();
    bool FindMonitorLines();
    MMRESULT SetMuteControl(const MIXERLINEA& line, const MIXERCONTROLA& control, DWORD values[2]);
    static bool FindCodecMixerId(UINT* mixer_id);

private:
    DWORD _destination_count;
    MIXERCONTROLA _mic_mute_control;
    MIXERCONTROLA _line_in_mute_control;
    MIXERLINEA _mic_line;
    MIXERLINEA _line_in_line;
    MIXERLINEA _speakers_line;
    HMIXER _mixer_handle;
    BOOL _is_open;
};
