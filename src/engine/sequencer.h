// The row sequencer: walks the order list and the patterns, one row every `speed` ticks, and
// turns cells into notes, instruments, volumes and the row-time part of the effects.
#pragma once

#include <stdint.h>

#include "module/format.h"

namespace player {

// Where the song is and how fast it goes.
struct SongState {
    uint16_t order_pos;       // order entry whose pattern comes next
    uint16_t row_in_pattern;  // row after the one last read; 64: the pattern is finished
    uint16_t row_ptr;         // offset in PatternMemory of the next row
    uint16_t break_row;       // row at which the next pattern starts
    uint16_t speed;           // ticks per row
    uint16_t tick_countdown;  // ticks left until the next row
    uint16_t arp_phase;       // 0, 1, 2: which arp_note the tick effects use
    uint32_t rows_read;       // since program start, for whoever watches the song
};

extern SongState Song;

// row_in_pattern once the pattern is finished, by its last row, a jump or a break.
constexpr uint16_t kPatternFinished = kRowsPerPattern;

// The order entry reset_sequencer starts the song at (player.h's set_start_order).
extern uint16_t StartOrder;

// The song as at program start: all 0.
void reset_song();
// The state in which playback starts: both countdowns at 1, so the first timer interrupt
// reads row 0 of the pattern of order entry StartOrder. Channels, arp_phase, the rows read and
// the voices' positions, volume rows and loops are left as they are.
void reset_sequencer();
// The rules by which the song moves, apart from the sound, so that a walk without it
// (song_walk.h) goes where run_row goes. Each works on the song state it is given.
//
// The start: the next row is row 0 of order entry `start_order`'s pattern, at the start speed.
// Entry 0 is set up directly; any other is reached as a jump to it would be, so an entry not
// below the song length starts at entry 0.
void start_song(SongState& song, uint16_t start_order);
// The order entries the song plays: 0 to this - 1. A song of length 0 plays entry 0.
uint16_t song_entries();
// A new pattern begins at order_pos, or at entry 0 past the song's end, at break_row. Returns
// the order entry it comes from.
uint16_t start_next_pattern(SongState& song);
// What a cell's effect does to the song's position and speed: B jumps, D breaks, F 1..31 sets
// the speed. Returns the tempo of an F 32..255, which the caller's clock takes, and 0 for any
// other cell.
uint16_t move_song(SongState& song, uint16_t effect, uint16_t param);

// Ticks a minute: tempo t (32..255) gives t x 24, and before any tempo (t = 0) ticks come at
// the start's 50 a second.
constexpr uint16_t kStartTicksPerSecond = 50;
constexpr uint16_t kSecondsPerMinute = 60;
constexpr uint16_t kTicksPerBeat = 24;
constexpr uint16_t ticks_per_minute(uint16_t tempo) {
    return tempo == 0 ? kStartTicksPerSecond * kSecondsPerMinute : static_cast<uint16_t>(tempo * kTicksPerBeat);
}
// The output samples of one tick at that tempo: a whole number, rounded down.
uint16_t tick_samples(uint16_t output_rate, uint16_t tempo);

// One tick's work once the voices are inside their samples: the arpeggio phase moves on, then
// the row on the first tick of a row, the tick effects on the others.
void run_tick();
// The tick that starts a row. Ends with copy_steps.
void run_row();

}  // namespace player
