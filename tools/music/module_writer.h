// Writes the intro's music module: the 31-instrument "M.K." layout that the module reader loads.
// The writer refuses every module that the player could not play as written, so a mistake in the
// song shows up at build time, with its place named, instead of as noise in the intro.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace music {

constexpr int kRows = 64;
constexpr int kChannels = 4;
constexpr int kInstruments = 31;
constexpr int kMaxPatterns = 64;       // pattern offsets in the player are 16-bit
constexpr int kOrderEntries = 128;
constexpr int kPatternBytes = 1024;
constexpr int kHeaderBytes = 1084;
constexpr uint32_t kMaxSampleBytes = 65534;  // byte lengths are 16-bit, counted in words

// The three octaves the player knows, lowest note first; note n of a cell is kPeriods[n].
constexpr std::array<uint16_t, 36> kPeriods = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,
};

// The player's pitch: a sample is played at this rate at period p.
constexpr uint32_t kPeriodClockHz = 3579000;

// Effect numbers as the player reads them.
enum Effect : uint8_t {
    kArpeggio = 0x0,
    kSlideUp = 0x1,
    kSlideDown = 0x2,
    kTonePortamento = 0x3,
    kVibrato = 0x4,
    kPortamentoVolumeSlide = 0x5,
    kVibratoVolumeSlide = 0x6,
    kSampleOffset = 0x9,
    kVolumeSlide = 0xA,
    kPositionJump = 0xB,
    kSetVolume = 0xC,
    kPatternBreak = 0xD,
    kSetSpeed = 0xF,
};

// Below this a tempo makes ticks so long that a voice at the highest note runs past the
// 1020-byte tail the reader puts behind every sample.
constexpr uint8_t kMinTempo = 80;
constexpr uint8_t kFirstTempoParam = 32;  // F below this sets ticks per row

struct Cell {
    uint16_t period = 0;     // 0: no note
    uint8_t instrument = 0;  // 0: no instrument change
    uint8_t effect = 0;
    uint8_t param = 0;
    bool operator==(const Cell&) const = default;
};

struct Pattern {
    std::array<Cell, kRows * kChannels> cells{};
    Cell& at(int row, int channel) { return cells[row * kChannels + channel]; }
    const Cell& at(int row, int channel) const { return cells[row * kChannels + channel]; }
};

struct Instrument {
    std::string name;                 // at most 22 bytes
    uint8_t volume = 0;               // default volume, 0..64
    std::vector<int8_t> data;         // signed 8-bit sample, even length
    uint32_t loop_start_bytes = 0;
    uint32_t loop_length_bytes = 0;   // 0: no loop
};

struct Module {
    std::string title;                // at most 20 bytes
    std::array<Instrument, kInstruments> instruments;  // instrument n is instruments[n - 1]
    std::vector<uint8_t> orders;      // the played order entries, 1..128
    std::vector<Pattern> patterns;
};

// Why the player could not play this cell as written, or "" when it can.
std::string check_cell(const Cell& cell);

// The first limit the module breaks, named by its place, or "" when it keeps all of them.
std::string check_module(const Module& module);

// The module's file bytes; false (and `error` says why) when check_module refuses it.
bool write_module(const Module& module, std::vector<uint8_t>& bytes, std::string& error);

}  // namespace music
