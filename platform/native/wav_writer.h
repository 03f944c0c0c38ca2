// The recorder's sound as a 16-bit stereo WAV file that a reader can take at every moment: its
// header counts the sound on disk and is brought up to date once a simulated second, so a run
// that is killed, crashes or loses power leaves a file that plays to within about a second of
// where it stopped. A write error leaves the file cut to the sound that did reach the disk,
// with a header that says so. To standard output ("-"), a named pipe or a device it is a
// stream: those cannot be rewound, so its header gives the sizes as unknown, as encoders and
// sox read from a pipe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace native {

class WavWriter {
public:
    // RIFF's sizes are 32-bit: a data chunk of whole frames must leave room for the header.
    static constexpr uint64_t kLargestData = 0xFFFFFFFFull - 36 - 3;

    // `largest_data_bytes` is the limit a file stops at (tests use a small one).
    explicit WavWriter(uint64_t largest_data_bytes = kLargestData) : largest_data_bytes_(largest_data_bytes & ~3ull) {}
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

private:
    bool flush();
    bool write_header();
    bool fail(const std::string& why);

    uint64_t largest_data_bytes_;
    int fd_ = -1;
    bool stream_ = false;
    bool header_written_ = false;
    bool busy_ = false;
    std::string name_;
    std::string error_;
    uint32_t rate_hz_ = 0;
    uint64_t data_on_disk_ = 0;   // bytes of sound the file holds
    uint64_t frames_to_header_ = 0;  // until the next header update
    std::vector<uint8_t> buffer_;
};

}  // namespace native
