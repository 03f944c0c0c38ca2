#include "platform/native/wav_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/native/output_files.h"

namespace native {

namespace {

constexpr uint16_t kChannels = 2;
constexpr uint16_t kBitsPerSample = 16;
constexpr uint32_t kBytesPerFrame = kChannels * kBitsPerSample / 8;
constexpr uint32_t kHeaderBytes = 44;
constexpr uint32_t kUnknownSize = 0xFFFFFFFF;
constexpr size_t kBufferBytes = 64 * 1024;
// Past the page cache: writes of kDirectBytes, at offsets and of lengths in whole blocks of
// kDirectAlign, from memory aligned as much; the last part of a file goes through the cache.
constexpr size_t kDirectBytes = WavWriter::kDirectBytes;
constexpr size_t kDirectAlign = 4096;
// A run at the pace of the sound hands what whole blocks it has to the disk this often.
constexpr std::chrono::seconds kDirectAtLeastEvery{1};

void put32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put16(uint8_t* at, uint16_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}

// Writes all of `bytes` at the file's offset, or at `offset` when it is not negative; errno
// tells why not.
bool write_all(int fd, const uint8_t* bytes, size_t count, off_t offset = -1) {
    while (count > 0) {
        const ssize_t done = offset < 0 ? ::write(fd, bytes, count) : ::pwrite(fd, bytes, count, offset);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            if (done == 0) errno = ENOSPC;
            return false;
        }
        bytes += done;
        count -= static_cast<size_t>(done);
        if (offset >= 0) offset += done;
    }
    return true;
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
        // Locked before it is emptied: a second run on the file is refused and cuts nothing.
        fd_ = open_locked_in_place(path, busy_);
        if (fd_ < 0) return fail(busy_ ? "another run is writing it" : system_reason(errno));
        // A named pipe or a device cannot be rewound either.
        struct stat file {};
        stream_ = ::fstat(fd_, &file) == 0 && !S_ISREG(file.st_mode);
        if (!stream_ && ::ftruncate(fd_, 0) != 0) return fail(system_reason(errno));
        if (!stream_ && allow_direct_) start_direct();
    }
    if (!write_header()) return false;
    if (direct_fd_ >= 0) {
        // The first direct write begins with the header as it is now; the header written after
        // each write lands counts its sound.
        header_bytes(filling_.get());
        filled_ = kHeaderBytes;
    }
    return true;
}

void WavWriter::FreeAligned::operator()(uint8_t* bytes) const { std::free(bytes); }

void WavWriter::start_direct() {
    // Reopened, so that the header and the last part keep going through the cache on `fd_`.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    const int fd = ::open(self.c_str(), O_WRONLY | O_DIRECT | O_CLOEXEC);
    if (fd < 0) return;  // no direct writes on this file system: through the cache
    void* a = nullptr;
    void* b = nullptr;
    if (::posix_memalign(&a, kDirectAlign, kDirectBytes) != 0 || ::posix_memalign(&b, kDirectAlign, kDirectBytes) != 0) {
        std::free(a);
        ::close(fd);
        return;
    }
    filling_.reset(static_cast<uint8_t*>(a));
    writing_.reset(static_cast<uint8_t*>(b));
    direct_fd_ = fd;
    last_hand_off_ = std::chrono::steady_clock::now();
}

bool WavWriter::hand_off(size_t bytes) {
    if (!wait_for_write()) return false;
    std::swap(filling_, writing_);
    // What was filled past the blocks handed off waits for the next write.
    filled_ -= bytes;
    std::memcpy(filling_.get(), writing_.get() + bytes, filled_);
    request_ = {};
    request_.aio_fildes = direct_fd_;
    request_.aio_buf = writing_.get();
    request_.aio_nbytes = bytes;
    request_.aio_offset = static_cast<off_t>(base_);
    request_.aio_sigevent.sigev_notify = SIGEV_NONE;
    base_ += bytes;
    in_flight_end_ = base_;
    last_hand_off_ = std::chrono::steady_clock::now();
    if (::aio_write(&request_) == 0) {
        in_flight_ = true;
        return true;
    }
    // Not queued: written here and now.
    const bool ok = write_all(direct_fd_, writing_.get(), bytes, request_.aio_offset);
    return landed(ok ? 0 : errno);
}

bool WavWriter::wait_for_write() {
    if (!in_flight_) return true;
    const aiocb* const list[] = {&request_};
    int why;
    while ((why = ::aio_error(&request_)) == EINPROGRESS) ::aio_suspend(list, 1, nullptr);
    in_flight_ = false;
    const ssize_t done = ::aio_return(&request_);
    if (why == 0 && done < static_cast<ssize_t>(request_.aio_nbytes)) {
        // A write cut short (at a size limit, on a full disk): the rest through the cache,
        // which says why it cannot go on, or goes on.
        const size_t rest = request_.aio_nbytes - static_cast<size_t>(done);
        if (!write_all(fd_, writing_.get() + done, rest, request_.aio_offset + done)) why = errno;
    }
    return landed(why);
}

bool WavWriter::landed(int error_number) {
    if (error_number == EINVAL && !direct_landed_) {
        // A file system that opens files for direct writes but takes none of ours: the sound
        // goes through the cache from here on.
        if (!write_all(fd_, writing_.get(), request_.aio_nbytes, request_.aio_offset)) return landed(errno);
        data_on_disk_ = in_flight_end_ - kHeaderBytes;
        buffer_.assign(filling_.get(), filling_.get() + filled_);
        filled_ = 0;
        ::close(std::exchange(direct_fd_, -1));
        if (::lseek(fd_, static_cast<off_t>(base_), SEEK_SET) < 0) return fail(system_reason(errno));
        return write_header();
    }
    if (error_number == 0) {
        direct_landed_ = true;
        data_on_disk_ = in_flight_end_ - kHeaderBytes;
        return write_header();
    }
    // What part of the write reached the disk is not known: the file is cut back to the sound
    // before it, which did, and the header says that much.
    error_ = name_ + ": " + system_reason(error_number);
    if (::ftruncate(fd_, static_cast<off_t>(kHeaderBytes + data_on_disk_)) == 0) write_header();
    return fail(error_);
}

bool WavWriter::finish_direct() {
    if (!wait_for_write()) return false;
    if (filled_ > 0) {
        // Not a whole number of blocks: through the cache.
        if (!write_all(fd_, filling_.get(), filled_, static_cast<off_t>(base_))) return landed(errno);
        base_ += filled_;
        filled_ = 0;
        data_on_disk_ = base_ - kHeaderBytes;
    }
    return write_header();
}

void WavWriter::header_bytes(uint8_t* h) const {
    const uint32_t data = stream_ ? kUnknownSize : static_cast<uint32_t>(data_on_disk_);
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
}

bool WavWriter::write_header() {
    uint8_t h[kHeaderBytes];
    header_bytes(h);
    const bool ok = stream_ || !header_written_ ? write_all(fd_, h, sizeof h) : write_all(fd_, h, sizeof h, 0);
    header_written_ = true;
    return ok || fail(system_reason(errno));
}

bool WavWriter::write(const int16_t* frames, size_t count) {
    if (fd_ < 0) return false;
    uint64_t bytes = uint64_t{count} * kBytesPerFrame;
    const uint64_t room = largest_data_bytes_ - data_accepted_;
    const bool full = !stream_ && bytes > room;
    if (full) bytes = room;
    data_accepted_ += bytes;
    // WAV is little-endian, as is every host this builds on.
    const uint8_t* from = reinterpret_cast<const uint8_t*>(frames);
    while (bytes > 0) {
        if (direct_fd_ >= 0) {
            const size_t part = std::min<uint64_t>(bytes, kDirectBytes - filled_);
            std::memcpy(filling_.get() + filled_, from, part);
            filled_ += part;
            from += part;
            bytes -= part;
            if (filled_ == kDirectBytes && !hand_off(kDirectBytes)) return false;
            continue;
        }
        const size_t part = std::min<uint64_t>(bytes, kBufferBytes - buffer_.size());
        buffer_.insert(buffer_.end(), from, from + part);
        from += part;
        bytes -= part;
        if (buffer_.size() == kBufferBytes && !flush()) return false;
    }
    if (full) {
        if (direct_fd_ >= 0 ? !finish_direct() : !flush() || !write_header()) return false;
        return fail("a WAV file holds at most 4 GiB of sound (about 6 hours 12 minutes at 48000 Hz); it ends there");
    }
    if (stream_) return true;
    // Past the cache a landed write is counted in the header as soon as it is seen (asking
    // costs no system call).
    if (in_flight_ && ::aio_error(&request_) != EINPROGRESS && !wait_for_write()) return false;
    // Once a simulated second the header catches up with the sound on disk, so a stopped run
    // leaves a file that plays.
    if (count < frames_to_header_) {
        frames_to_header_ -= count;
        return true;
    }
    frames_to_header_ = rate_hz_;
    if (direct_fd_ < 0) return flush() && write_header();
    // A run at the pace of the sound fills a write only every few seconds: it hands off what
    // whole blocks it has once a second of real time.
    if (!in_flight_ && std::chrono::steady_clock::now() - last_hand_off_ >= kDirectAtLeastEvery) {
        const size_t blocks = filled_ / kDirectAlign * kDirectAlign;
        if (blocks > 0 && !hand_off(blocks)) return false;
    }
    return true;
}

bool WavWriter::flush() {
    if (buffer_.empty()) return true;
    const bool ok = write_all(fd_, buffer_.data(), buffer_.size());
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
    const bool ok = direct_fd_ >= 0 ? finish_direct() : flush() && (stream_ || write_header());
    if (fd_ < 0) return false;  // failed, and closed
    if (direct_fd_ >= 0) ::close(std::exchange(direct_fd_, -1));
    if (!stream_ && ::close(fd_) != 0 && ok) {
        fd_ = -1;
        return fail(system_reason(errno));
    }
    fd_ = -1;
    return ok;
}

bool WavWriter::fail(const std::string& why) {
    if (error_.empty()) error_ = name_ + ": " + why;
    if (in_flight_) {
        // The buffer and the descriptor stay until the system is done with them.
        const aiocb* const list[] = {&request_};
        while (::aio_error(&request_) == EINPROGRESS) ::aio_suspend(list, 1, nullptr);
        ::aio_return(&request_);
        in_flight_ = false;
    }
    if (direct_fd_ >= 0) ::close(std::exchange(direct_fd_, -1));
    if (fd_ >= 0 && !stream_) ::close(fd_);
    fd_ = -1;
    return false;
}

}  // namespace native
