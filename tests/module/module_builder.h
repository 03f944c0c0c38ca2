// Module files for tests, byte by byte as a tracker writes them: either layout, any order list,
// patterns with recognisable contents, instruments with stored (unconverted) lengths and loops.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace test {

struct TestInstrument {
    std::vector<uint8_t> data;                // the sample bytes written into the file
    std::optional<uint16_t> length_words;     // stored length; data.size() / 2 when not given
    uint8_t volume = 64;
    uint8_t finetune = 0;
    uint16_t loop_start = 0;                  // as stored: words (31) or bytes (15 instruments)
    uint16_t loop_length = 0;
};

struct ModuleBuilder {
    bool long_layout = true;                  // 31 instruments and a signature, or 15 and none
    std::string signature = "M.K.";           // written at 1080 in the long layout
    uint8_t song_length = 1;
    uint8_t restart_position = 0;
    std::array<uint8_t, 128> orders{};
    std::array<TestInstrument, 31> instruments;  // only the first 15 in the short layout

    // Patterns in the file: the highest order entry plus one.
    size_t pattern_count() const;
    size_t header_bytes() const { return long_layout ? 1084 : 600; }
    size_t samples_offset() const { return header_bytes() + 1024 * pattern_count(); }
    std::vector<uint8_t> bytes() const;
};

TestInstrument instrument(std::vector<uint8_t> data, uint8_t volume = 64);
TestInstrument looped(std::vector<uint8_t> data, uint16_t loop_start, uint16_t loop_length);

// The byte at offset i of pattern p in a built file: different in every pattern and row.
uint8_t pattern_byte(size_t pattern, size_t offset);

// count bytes that differ from their neighbours, starting at first.
std::vector<uint8_t> ramp(size_t count, uint8_t first = 1);

}  // namespace test
