#include "platform/native/wav_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/native/output_files.h"

namespace native {

namespace {

constexpr uint16_t kChannels = 2;
constexpr uint16_t kBitsPerSample = 16;
constexpr uint32_t kBytesPerFrame = kChannels * kBitsPerSample / 8;
constexpr uint32_t kHeaderBytes = 44;
constexpr uint32_t kUnknownSize = 0xFFFFFFFF;
constexpr size_t kBufferBytes = 64 * 1024;

void put32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put16(uint8_t* at, uint16_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

bool WavWriter::open(const std::string& option, const std::string& path, uint32_t rate_hz) {
    name_ = option + " " + path;
    rate_hz_ = rate_hz;
    frames_to_header_ = rate_hz;
    buffer_.reserve(kBufferBytes);
    if (path == kStandardOutput) {
        report_broken_pipes_as_errors();
        fd_ = STDOUT_FILENO;
        stream_ = true;
    } else {
        fd_ = open_locked_in_place(path, busy_);
        if (fd_ < 0) return fail(busy_ ? "another run is writing it" : system_reason(errno));
        // A named pipe or a device cannot be rewound either.
        struct stat file {};
        stream_ = ::fstat(fd_, &file) == 0 && !S_ISREG(file.st_mode);
    }
    return write_header();
}

bool WavWriter::write_header() {
    const uint32_t data = stream_ ? kUnknownSize : static_cast<uint32_t>(data_on_disk_);
    uint8_t h[kHeaderBytes];
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, stream_ ? kUnknownSize : kHeaderBytes - 8 + data);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1);  // PCM
    put16(h + 22, kChannels);
    put32(h + 24, rate_hz_);
    put32(h + 28, rate_hz_ * kBytesPerFrame);
    put16(h + 32, kBytesPerFrame);
    put16(h + 34, kBitsPerSample);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, data);
    // The first header, and every one of a stream, goes where the file stands; a later one over the first.
    const bool ok = write_all(fd_, h, sizeof h, stream_ || !header_written_ ? -1 : 0) == sizeof h;
    header_written_ = true;
    return ok || fail(system_reason(errno));
}

bool WavWriter::write(const int16_t* frames, size_t count) {
    if (fd_ < 0) return false;
    uint64_t bytes = uint64_t{count} * kBytesPerFrame;
    const uint64_t room = largest_data_bytes_ - data_on_disk_ - buffer_.size();
    const bool full = !stream_ && bytes > room;
    if (full) bytes = room;
    // WAV is little-endian, as is every host this builds on.
    const uint8_t* from = reinterpret_cast<const uint8_t*>(frames);
    while (bytes > 0) {
        const size_t part = std::min<uint64_t>(bytes, kBufferBytes - buffer_.size());
        buffer_.insert(buffer_.end(), from, from + part);
        from += part;
        bytes -= part;
        if (buffer_.size() == kBufferBytes && !flush()) return false;
    }
    if (full) {
        if (!flush() || !write_header()) return false;
        return fail("a WAV file holds at most 4 GiB of sound (about 6 hours 12 minutes at 48000 Hz); it ends there");
    }
    if (stream_) return true;
    // Once a simulated second the header catches up with the sound, so a stopped run leaves a
    // file that plays.
    if (count < frames_to_header_) {
        frames_to_header_ -= count;
        return true;
    }
    frames_to_header_ = rate_hz_;
    return flush() && write_header();
}

bool WavWriter::flush() {
    if (buffer_.empty()) return true;
    const bool ok = write_all(fd_, buffer_.data(), buffer_.size()) == buffer_.size();
    const int why = errno;
    if (ok) {
        data_on_disk_ += buffer_.size();
        buffer_.clear();
        return true;
    }
    // What part of the buffer reached the disk is not known: the file is cut back to the sound
    // before it, which is, and the header says that much.
    buffer_.clear();
    error_ = name_ + ": " + system_reason(why);
    if (!stream_) {
        if (::ftruncate(fd_, static_cast<off_t>(kHeaderBytes + data_on_disk_)) == 0) write_header();
    }
    return fail(error_);
}

bool WavWriter::close() {
    if (fd_ < 0) return error_.empty();
    const bool ok = flush() && (stream_ || write_header());
    if (fd_ >= 0 && !stream_ && ::close(fd_) != 0 && ok) {
        fd_ = -1;
        return fail(system_reason(errno));
    }
    fd_ = -1;
    return ok;
}

bool WavWriter::fail(const std::string& why) {
    if (error_.empty()) error_ = name_ + ": " + why;
    if (fd_ >= 0 && !stream_) ::close(fd_);
    fd_ = -1;
    return false;
}

}  // namespace native
