// A 16-bit stereo WAV file written as the recorder completes frames; the sizes in its header
// are filled in when it is closed, so an interrupted run still leaves a readable file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace native {

class WavWriter {
public:
    bool open(const std::string& path, uint32_t rate_hz, std::string& error);
    void write(const int16_t* frames, size_t count);
    void close();
    ~WavWriter() { close(); }

private:
    void write_header();
    FILE* file_ = nullptr;
    uint32_t rate_hz_ = 0;
    uint64_t frames_ = 0;
};

}  // namespace native
