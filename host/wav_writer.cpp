#include "host/wav_writer.h"

#include <cstring>

namespace {

constexpr uint32_t kHeaderBytes = 68;  // RIFF header 12, fmt chunk 8 + 40, data chunk header 8

void Put16(uint8_t*& at, uint16_t value) {
    memcpy(at, &value, 2);
    at += 2;
}

void Put32(uint8_t*& at, uint32_t value) {
    memcpy(at, &value, 4);
    at += 4;
}

void PutTag(uint8_t*& at, const char* tag) {
    memcpy(at, tag, 4);
    at += 4;
}

void BuildHeader(uint8_t* header, int channels, uint32_t rate, uint32_t data_bytes) {
    // KSDATAFORMAT_SUBTYPE_PCM: {00000001-0000-0010-8000-00AA00389B71}
    static const uint8_t kSubtypePcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                            0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    const uint16_t block = static_cast<uint16_t>(4 * channels);
    uint8_t* at = header;
    PutTag(at, "RIFF");
    Put32(at, kHeaderBytes - 8 + data_bytes);
    PutTag(at, "WAVE");
    PutTag(at, "fmt ");
    Put32(at, 40);
    Put16(at, 0xFFFE);  // WAVE_FORMAT_EXTENSIBLE
    Put16(at, static_cast<uint16_t>(channels));
    Put32(at, rate);
    Put32(at, rate * block);
    Put16(at, block);
    Put16(at, 32);  // container bits
    Put16(at, 22);  // extension size
    Put16(at, 24);  // valid bits
    Put32(at, 0);   // no speaker positions
    memcpy(at, kSubtypePcm, 16);
    at += 16;
    PutTag(at, "data");
    Put32(at, data_bytes);
}

}  // namespace

bool WavWriter::Open(const std::string& path, int channels, uint32_t rate) {
    _file = fopen(path.c_str(), "wb");
    if (!_file) return false;
    _channels = channels;
    uint8_t header[kHeaderBytes];
    BuildHeader(header, channels, rate, 0);
    _failed = fwrite(header, 1, sizeof header, _file) != sizeof header;
    _rate = rate;
    return !_failed;
}

void WavWriter::Write(const int32_t* frames, uint32_t count) {
    if (!_file) return;
    if (fwrite(frames, 4 * _channels, count, _file) != count) _failed = true;
    _frames += count;
}

bool WavWriter::Close() {
    if (!_file) return !_failed;
    uint8_t header[kHeaderBytes];
    BuildHeader(header, _channels, _rate, static_cast<uint32_t>(_frames * 4 * _channels));
    if (fseek(_file, 0, SEEK_SET) != 0 || fwrite(header, 1, sizeof header, _file) != sizeof header) _failed = true;
    if (fclose(_file) != 0) _failed = true;
    _file = nullptr;
    return !_failed;
}
