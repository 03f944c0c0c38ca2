// Writes the intro's music module: the 31-instrument "M.K." layout that the module reader loads.
// The writer refuses every module that the player could not play as written, so a mistake in the
// song shows up at build time, with its place named, instead of as noise in the intro.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "src/module/format.h"

namespace music {

// The format and the player's limits are the intro's own (src/module/format.h): kChannels,
// kRowsPerPattern, kInstruments, PeriodTable, the effect numbers and the rest.

// Below this a tempo makes ticks so long that a voice at the highest note runs past the
// 1020-byte tail the reader puts behind every sample.
constexpr uint8_t kMinTempo = 80;

struct Cell {
    uint16_t period = 0;     // 0: no note
    uint8_t instrument = 0;  // 0: no instrument change
    uint8_t effect = 0;
    uint8_t param = 0;
    bool operator==(const Cell&) const = default;
};

struct Pattern {
    std::array<Cell, kRowsPerPattern * kChannels> cells{};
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
