// The recorder's sound in the format its file's name says (--audio): ".wav" and "-" (a WAV
// stream on standard output) as --wav writes them, ".flac", ".ogg" (Vorbis), ".opus" and ".mp3"
// encoded by libsndfile, where the library on this machine can write them at the rate given.
// Like the WAV, an encoded file is written in place, locked against a second run, and keeps
// what was encoded when the run is killed or a write fails.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/native/wav_writer.h"

namespace native {

struct Sndfile;

class AudioWriter {
public:
    AudioWriter() = default;
    ~AudioWriter() { close(); }
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    // Why `path` cannot take the sound at `rate_hz` (a name of no format it writes, a rate the
    // format or the library does not take), or empty. Creates nothing.
    static std::string check(const std::string& option, const std::string& path, uint32_t rate_hz);

    // Errors name the file as "--audio a.flac" and give the reason.
    bool open(const std::string& option, const std::string& path, uint32_t rate_hz);
    // 16-bit stereo frames. False once a write has failed; error() then says why.
    bool write(const int16_t* frames, size_t count);
    // The last frames and the file's final header.
    bool close();
    const std::string& error() const { return error_.empty() ? wav_.error() : error_; }
    // The open failed because another run is writing the file: a refusal, not a write error.
    bool busy() const { return busy_ || wav_.busy(); }

    // The encoded file's descriptor as the library's I/O sees it.
    struct Descriptor {
        int fd = -1;
        int64_t position = 0;
        int error = 0;  // errno of the first failed write
    };

private:
    bool fail(const std::string& why);

    WavWriter wav_;  // for ".wav" and "-"
    bool encoded_ = false;
    bool lossy_ = false;
    std::vector<float> floats_;  // a write's frames as the lossy encoders take them
    const Sndfile* sf_ = nullptr;  // the library, loaded for the first encoded file
    SNDFILE* file_ = nullptr;
    Descriptor file_fd_;
    SF_VIRTUAL_IO io_{};
    bool busy_ = false;
    std::string name_;
    std::string error_;
};

}  // namespace native
