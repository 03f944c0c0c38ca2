// Passes of the song in memory as the engine walks them (src/engine/song_walk.h), with the
// speed and tempo each row lasts: --info tells their length, the player watch foresees where
// one ends and follows the player row by row. Every rule of where the song goes and how long a
// row lasts is the engine's; this file only keeps and counts what the walk gives.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "src/engine/song_walk.h"

namespace native {

struct PassRow {
    uint8_t order;  // order entry
    uint8_t pattern;
    uint8_t row;
    uint8_t speed;  // ticks the row lasts
    uint8_t tempo;  // 32..255, or 0 for the start's 50 ticks a second
};

struct SongPass {
    std::vector<PassRow> rows;
    PassRow next{};  // the first row of the pass after it
};

// Passes one after another from order entry `start_order`, as the player plays them: each
// begins where the one before left the song, with the speed and tempo it had reached.
class SongWalker {
public:
    explicit SongWalker(uint16_t start_order);
    SongPass next_pass();

private:
    PassRow row() const;

    player::SongWalk walk_{};
    std::optional<PassRow> next_first_;  // the walk read the first row of the next pass
};

// The first pass from `start_order`.
SongPass walk_pass(uint16_t start_order);
// How long the pass lasts at the song's own speed and tempo.
double pass_seconds(const SongPass& pass);
// How many output samples the pass lasts at `output_rate`, in the player's whole-sample ticks.
uint64_t pass_samples(const SongPass& pass, uint16_t output_rate);

// Follows the player from outside its timer routine with the same walk: told of each row the
// player reads, in order from the first, it says where that row is in the song.
class SongFollower {
public:
    explicit SongFollower(uint16_t start_order);
    struct Row {
        uint16_t order;  // the order entry it comes from
        uint32_t pass;   // 1 for the first pass
    };
    Row row_read();

private:
    player::SongWalk walk_{};
    uint32_t pass_ = 1;
};

}  // namespace native
