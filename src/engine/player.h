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

// The song, the channels, the voices, the tick clock and the settings as at program start, for
// a new module in the same process (a test or a fuzz input after another).
void reset_player();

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

// Whether the timer entry that just returned read a row: it left both the tick clock and the
// tick count freshly reloaded. Holds where no entry nests inside another's tick work. Inline:
// a watcher asks after every output sample.
inline bool row_just_read() {
    return Clock.sample_countdown == Clock.samples_per_tick && Song.tick_countdown == Song.speed;
}

}  // namespace player
