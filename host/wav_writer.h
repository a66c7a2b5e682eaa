// A WAV file of interleaved 32-bit integer samples (WAVE_FORMAT_EXTENSIBLE, all 32 bits valid,
// up to 18 channels mapped to the standard speaker positions, more left unassigned), written
// as the recording goes. The header's sizes follow each UpdateHeader, so that a process killed
// mid-stream leaves a file that reads whole up to its last update.
#pragma once

#include <windows.h>
#include <cstdint>
#include <string>

class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter() { Close(); }
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // The largest recording a file can hold: the RIFF sizes are 32-bit.
    static uint64_t MaxFrames(int channels);

    // False with error() set when the file cannot be created.
    bool Open(const std::string& path, int channels, uint32_t rate);
    // `count` frames, each `channels` samples, after those written before.
    void Write(const int32_t* frames, uint32_t count);
    // Sets the header's sizes to the frames written so far.
    void UpdateHeader();
    // Updates the header and closes the file; false with error() set if any write failed.
    bool Close();

    uint64_t frames() const { return _frames; }
    const std::string& error() const { return _error; }

private:
    bool WriteAt(uint64_t offset, const void* data, DWORD size);

    HANDLE _file = INVALID_HANDLE_VALUE;
    int _channels = 0;
    uint32_t _rate = 0;
    uint64_t _frames = 0;
    std::string _error;
};
