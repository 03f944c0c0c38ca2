// One pass of a song as the intro's sequencer walks it: the rows it plays from the first row
// of order entry 0 until it leaves the last entry or jumps back to one it has played, with the
// speed and tempo each row lasts. --info tells its length, --once foresees its end.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "src/module/format.h"

namespace native {

struct SongLayout {
    uint8_t song_length = 0;
    const uint8_t* orders = nullptr;  // kOrderEntries of them
    // The cell at a byte offset of the pattern block, as the player reads it.
    std::function<PatternCell(uint16_t offset_bytes)> cell;
};

struct PassRow {
    uint8_t order;  // order entry
    uint8_t pattern;
    uint8_t row;
    uint8_t speed;  // ticks the row lasts
    uint8_t tempo;  // 32..255, or 0 for the start's 50 ticks a second
};

struct SongPass {
    std::vector<PassRow> rows;
    uint16_t effects_used = 0;  // bit n: effect n in a played row (effect 0 only with a parameter)
};

SongPass walk_pass(const SongLayout& song);
// How long the pass lasts at the song's own speed and tempo: tempo t gives t x 24 / 60 ticks a
// second, the start 50.
double pass_seconds(const SongPass& pass);
// How many output samples the pass lasts at `output_rate`, in the player's whole-sample ticks:
// output_rate / 50 at the start, output_rate x 60 / (t x 24) at tempo t.
uint64_t pass_samples(const SongPass& pass, uint16_t output_rate);

// Whether a row, read after `before`, began a new pattern: `before` was its pattern's row 63,
// or ended it with a jump or a break.
bool ends_pattern(uint16_t row, const PatternCell (&cells)[kChannels]);
// The order entry a new pattern comes from when order_pos named `order_pos`.
uint16_t next_entry(uint16_t order_pos, uint8_t song_length);

}  // namespace native
