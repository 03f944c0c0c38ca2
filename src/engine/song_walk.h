// A walk through the song by the sequencer's own rules (sequencer.h), without the sound: where
// each row comes from and how many ticks, at which tempo, it lasts. Launchers tell a song's
// length and foresee where a pass ends with it; the intro itself never walks.
#pragma once

#include <stdint.h>

#include "engine/sequencer.h"

namespace player {

struct SongWalk {
    SongState song;       // order_pos, row_in_pattern, row_ptr, break_row and speed, as run_row
                          // moves the player's; rows_read counts the walk's rows
    uint16_t tempo;       // of the last F 32..255; 0 before one: ticks come 50 a second
    uint16_t entry;       // order entry of the row last read
    uint16_t row_offset;  // in PatternMemory, of the row last read
};

// A walk that starts where playback starts when set_start_order has `start_order`.
void start_walk(SongWalk& walk, uint16_t start_order);
// Reads the next row of the module in memory, as run_row does, for the position and the speed.
// True when that row begins a new pass: its pattern came from an order entry at or before the
// entry of the row before, as the song ran off its last entry or jumped back. Within a pass the
// entries only go up, so a pass ends within 128 patterns.
bool walk_row(SongWalk& walk);

}  // namespace player
