// The row sequencer: walks the order list and the patterns, one row every `speed` ticks, and
// turns cells into notes, instruments, volumes and the row-time part of the effects.
#pragma once

#include <stdint.h>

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

// The song as at program start: all 0.
void reset_song();
// The state in which playback starts: both countdowns at 1, so the first timer interrupt
// reads row 0 of the pattern of order entry 0. Channels, arp_phase, the rows read and the
// voices' positions, volume rows and loops are left as they are.
void reset_sequencer();
// One tick's work once the voices are inside their samples: the arpeggio phase moves on, then
// the row on the first tick of a row, the tick effects on the others.
void run_tick();
// The tick that starts a row. Ends with copy_steps.
void run_row();

}  // namespace player
