#include "host/wav_writer.h"

#include <cstring>

#include "host/system_error.h"
#include "host/utf8.h"

namespace {

// RIFF header 12, fmt chunk 8 + 40, fact chunk 8 + 4 (readers expect one with an extensible
// format), data chunk header 8.
constexpr uint32_t kHeaderBytes = 80;
constexpr int kSpeakerPositions = 18;  // SPEAKER_FRONT_LEFT .. SPEAKER_TOP_BACK_RIGHT

// The Put functions move the caller's pointer on, so the order of calls is the layout of the
// header. Values are copied in the machine's little-endian order, which is what RIFF uses.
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

// Readers expect a speaker position for every channel when the mask names any; beyond the
// standard positions there are too few for that, and the mask names none (all unassigned).
uint32_t ChannelMask(int channels) { return channels > kSpeakerPositions ? 0 : (1u << channels) - 1; }

void BuildHeader(uint8_t* header, int channels, uint32_t rate, uint32_t frames) {
    // KSDATAFORMAT_SUBTYPE_PCM: {00000001-0000-0010-8000-00AA00389B71}
    static const uint8_t kSubtypePcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                            0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    const uint16_t block = static_cast<uint16_t>(4 * channels);
    // This and the RIFF size below fit 32 bits only up to MaxFrames. 48000 stereo frames have a
    // block of 8, 384000 data bytes and a RIFF size of 384072, which leaves out the first 8 bytes.
    const uint32_t data_bytes = frames * block;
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
    Put16(at, 32);  // valid bits: the driver hands over whole 32-bit samples
    Put32(at, ChannelMask(channels));
    memcpy(at, kSubtypePcm, 16);
    at += 16;
    PutTag(at, "fact");
    Put32(at, 4);
    Put32(at, frames);
    PutTag(at, "data");
    Put32(at, data_bytes);
}

}  // namespace

uint64_t WavWriter::MaxFrames(int channels) {
    // Stereo allows 536870901 frames. Write does not check this limit, so the caller has to keep
    // to it; `channels` must not be 0.
    return (uint64_t{0xFFFFFFFF} - kHeaderBytes) / (4 * static_cast<uint64_t>(channels));
}

bool WavWriter::Open(const std::string& path, int channels, uint32_t rate) {
    _file = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (_file == INVALID_HANDLE_VALUE) {
        _error = "cannot create " + path + ": " + SystemMessage(GetLastError());
        return false;
    }
    _channels = channels;
    _rate = rate;
    UpdateHeader();
    return _error.empty();
}

// Every write names its place in the file, so that the header's update moves nothing.
bool WavWriter::WriteAt(uint64_t offset, const void* data, DWORD size) {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD written = 0;
    if (!WriteFile(_file, data, size, &written, &at) || written != size) {
        if (_error.empty()) _error = "writing the capture failed: " + SystemMessage(GetLastError());
        return false;
    }
    return true;
}

void WavWriter::Write(const int32_t* frames, uint32_t count) {
    if (_file == INVALID_HANDLE_VALUE || !_error.empty()) return;
    const uint64_t block = 4 * static_cast<uint64_t>(_channels);
    if (WriteAt(kHeaderBytes + _frames * block, frames, static_cast<DWORD>(count * block))) _frames += count;
}

void WavWriter::UpdateHeader() {
    if (_file == INVALID_HANDLE_VALUE || !_error.empty()) return;
    uint8_t header[kHeaderBytes];
    BuildHeader(header, _channels, _rate, static_cast<uint32_t>(_frames));
    WriteAt(0, header, sizeof header);
}

bool WavWriter::Close() {
    if (_file == INVALID_HANDLE_VALUE) return _error.empty();
    UpdateHeader();
    if (!CloseHandle(_file) && _error.empty()) _error = "closing the capture failed: " + SystemMessage(GetLastError());
    _file = INVALID_HANDLE_VALUE;
    return _error.empty();
}
