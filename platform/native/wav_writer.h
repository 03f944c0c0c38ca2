// The recorder's sound as a 16-bit stereo WAV file that a reader can take at every moment: its
// header counts the sound on disk and is brought up to date as the sound lands, so a run that
// is killed, crashes or loses power leaves a file that plays to within about a second of where
// it stopped (a second of real time; a render faster than the sound, at most two large writes). A write error leaves the file cut
// to the sound that did reach the disk, with a header that says so. To standard output ("-"),
// a named pipe or a device it is a stream: those cannot be rewound, so its header gives the
// sizes as unknown, as encoders and sox read from a pipe.
//
// A regular file's sound goes to the disk in large writes past the page cache (O_DIRECT), in
// the background while the machine runs on: copied into the cache, allocated and written
// back, it cost the kernel more than the rest of a headless run's system calls together.
// Where the file system takes no direct writes, it is written through the cache.
#pragma once

#include <aio.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace native {

class WavWriter {
public:
    // RIFF's sizes are 32-bit: a data chunk of whole frames must leave room for the header.
    static constexpr uint64_t kLargestData = 0xFFFFFFFFull - 36 - 3;
    // One write past the page cache. Large writes cost the kernel least; the header of a
    // render faster than the sound is at most two of them behind (one on its way, one filling).
    static constexpr size_t kDirectBytes = 512 * 1024;

    // `largest_data_bytes` is the limit a file stops at (tests use a small one); tests also
    // write through the cache where direct writes would be made.
    explicit WavWriter(uint64_t largest_data_bytes = kLargestData, bool allow_direct = true)
        : largest_data_bytes_(largest_data_bytes & ~3ull), allow_direct_(allow_direct) {}
    ~WavWriter() { close(); }
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Errors name the file as "--wav a.wav" and give the system's reason.
    bool open(const std::string& option, const std::string& path, uint32_t rate_hz);
    // False once a write has failed or the file is full; error() then says which, and the
    // file holds, with a header to match, everything before it.
    bool write(const int16_t* frames, size_t count);
    // The last frames and the final header.
    bool close();
    const std::string& error() const { return error_; }
    // The open failed because another run is writing the file: a refusal, not a write error.
    bool busy() const { return busy_; }
    // Whether the sound goes past the page cache (for tests).
    bool direct() const { return direct_fd_ >= 0; }

private:
    struct FreeAligned {
        void operator()(uint8_t* bytes) const;
    };
    using Block = std::unique_ptr<uint8_t, FreeAligned>;

    bool flush();
    void header_bytes(uint8_t* h) const;  // the 44 bytes of the header as it is now
    bool write_header();
    bool fail(const std::string& why);
    void start_direct();
    bool hand_off(size_t bytes);
    bool wait_for_write();
    bool landed(int error_number);
    bool finish_direct();

    uint64_t largest_data_bytes_;
    bool allow_direct_;
    int fd_ = -1;
    bool stream_ = false;
    bool header_written_ = false;
    bool busy_ = false;
    std::string name_;
    std::string error_;
    uint32_t rate_hz_ = 0;
    uint64_t data_accepted_ = 0;  // bytes of sound given to the writer and kept
    uint64_t data_on_disk_ = 0;   // bytes of sound the file holds
    uint64_t frames_to_header_ = 0;  // until the next header update
    std::vector<uint8_t> buffer_;  // through the page cache

    // Past the page cache: `filling_` holds the file's bytes from offset `base_` on (the header
    // too, at first), `writing_` the write in flight, which ends at `in_flight_end_`.
    int direct_fd_ = -1;
    Block filling_, writing_;
    size_t filled_ = 0;
    uint64_t base_ = 0;
    bool in_flight_ = false;
    bool direct_landed_ = false;  // a direct write has reached the disk
    uint64_t in_flight_end_ = 0;
    aiocb request_{};
    std::chrono::steady_clock::time_point last_hand_off_{};
};

}  // namespace native
