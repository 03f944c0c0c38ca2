#include "platform/native/wav_writer.h"

#include <cerrno>
#include <cstring>

namespace native {

namespace {
constexpr uint16_t kChannels = 2;
constexpr uint16_t kBitsPerSample = 16;
constexpr uint32_t kHeaderBytes = 44;

void put32(FILE* f, uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                          static_cast<uint8_t>(v >> 24)};
    std::fwrite(b, 1, 4, f);
}
void put16(FILE* f, uint16_t v) {
    const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    std::fwrite(b, 1, 2, f);
}
}  // namespace

bool WavWriter::open(const std::string& path, uint32_t rate_hz, std::string& error) {
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    rate_hz_ = rate_hz;
    write_header();
    return true;
}

void WavWriter::write_header() {
    const uint32_t data_bytes = static_cast<uint32_t>(frames_ * kChannels * 2);
    std::fseek(file_, 0, SEEK_SET);
    std::fwrite("RIFF", 1, 4, file_);
    put32(file_, kHeaderBytes - 8 + data_bytes);
    std::fwrite("WAVEfmt ", 1, 8, file_);
    put32(file_, 16);
    put16(file_, 1);  // PCM
    put16(file_, kChannels);
    put32(file_, rate_hz_);
    put32(file_, rate_hz_ * kChannels * 2);
    put16(file_, kChannels * 2);
    put16(file_, kBitsPerSample);
    std::fwrite("data", 1, 4, file_);
    put32(file_, data_bytes);
    std::fseek(file_, 0, SEEK_END);
}

void WavWriter::write(const int16_t* frames, size_t count) {
    if (!file_) return;
    // WAV is little-endian, as is every host this builds on.
    std::fwrite(frames, sizeof(int16_t) * kChannels, count, file_);
    frames_ += count;
}

void WavWriter::close() {
    if (!file_) return;
    write_header();
    std::fclose(file_);
    file_ = nullptr;
}

}  // namespace native
