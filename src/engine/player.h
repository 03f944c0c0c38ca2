// The player's door: what playback start hands it, the reset to the state of a fresh program,
// and a view of where the song is, for whoever watches it from outside the timer routine.
#pragma once

#include <stdint.h>

#include "engine/playback_settings.h"
#include "engine/sequencer.h"
#include "engine/tick_clock.h"
#include "module/format.h"

namespace player {

// Takes the settings, makes ticks start at 50 a second and puts the sequencer in its start
// state. Called with interrupts disabled, before the player tables are built.
void start_player(const PlaybackSettings& settings);

// The song, the channels, the voices, the tick clock, the settings and the start order as at
// program start, for a new module in the same process (a test or a fuzz input after another).
void reset_player();

// The order entry playback starts at: 0, as the intro plays the song, unless a launcher sets
// another before the run, to play a later song of the same order list. The first row is then
// row 0 of that entry's pattern, reached as a jump to it is: an entry not below the song length
// starts at entry 0.
void set_start_order(uint16_t entry);
uint16_t start_order();

// The row last read, as the pattern holds it, and each channel's volume after it.
struct ChannelView {
    uint16_t period;      // of the cell: 0 when it holds no note
    uint16_t instrument;  // of the cell: 0 when it names none
    uint16_t volume;      // the channel's, 0..64
    uint16_t effect;
    uint16_t param;
};

struct PlayerView {
    uint16_t order_pos;  // order entry whose pattern comes next
    uint16_t pattern;
    uint16_t row;
    ChannelView channels[kChannels];
};

// Read from the records and the pattern block; costs the timer routine nothing. Meaningful once
// a row has been read.
PlayerView view_player();

// The rows read since program start (reset_player), playback starts included. A watcher that
// sees the count move after a timer entry knows that entry read a row; one that only wants the
// total asks once, at the end. Inline: a watcher may ask after every output sample.
inline uint32_t rows_read() { return Song.rows_read; }

}  // namespace player
