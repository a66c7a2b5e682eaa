// A WAV file of interleaved 32-bit integer samples (WAVE_FORMAT_EXTENSIBLE, 24 valid bits),
// written as the recording goes; the sizes in the header are set when the file is closed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class WavWriter {
public:
    ~WavWriter() { Close(); }
    bool Open(const std::string& path, int channels, uint32_t rate);
    // One block of `frames` frames, each `channels` samples.
    void Write(const int32_t* frames, uint32_t count);
    // Completes the header; false if any write failed.
    bool Close();
    uint64_t frames() const { return _frames; }

private:
    FILE* _file = nullptr;
    int _channels = 0;
    uint32_t _rate = 0;
    uint64_t _frames = 0;
    bool _failed = false;
};
