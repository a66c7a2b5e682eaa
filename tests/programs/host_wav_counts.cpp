// Writes a short capture at every channel count from 1 to 32 into the folder given, through
// the host's WAV writer, for the build machine's readers to check: count<N>.wav.
#include <cstdio>
#include <string>
#include <vector>

#include "host/wav_writer.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: host_wav_counts FOLDER\n");
        return 2;
    }
    constexpr uint32_t kRate = 48000;
    constexpr uint32_t kFrames = 480;
    for (int channels = 1; channels <= 32; ++channels) {
        std::vector<int32_t> frames(static_cast<size_t>(channels) * kFrames);
        for (size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<int32_t>((i % 97) << 20);
        WavWriter wav;
        const std::string path = std::string(argv[1]) + "\\count" + std::to_string(channels) + ".wav";
        if (!wav.Open(path, channels, kRate)) {
            fprintf(stderr, "%s\n", wav.error().c_str());
            return 1;
        }
        wav.Write(frames.data(), kFrames);
        if (!wav.Close()) {
            fprintf(stderr, "%s\n", wav.error().c_str());
            return 1;
        }
    }
    return 0;
}
