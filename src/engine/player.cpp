/*
 * Starts and resets the player, and works out the song position from the sequencer's row pointer.
 */
#include "engine/player.h"

#include "engine/channel.h"
#include "engine/sequencer.h"
#include "engine/tick_clock.h"
#include "engine/voice.h"
#include "module/module.h"

namespace player {

PlaybackSettings Playback = {0, 0};

void start_player(const PlaybackSettings& settings) {
    Playback = settings;
    // Tempo 0 means the starting 50 ticks a second: 320 samples at a rate of 16000.
    Clock.samples_per_tick = tick_samples(settings.output_rate, 0);
    reset_sequencer();
}

void set_start_order(uint16_t entry) { StartOrder = entry; }

uint16_t start_order() { return StartOrder; }

// Clears StartOrder too, so set_start_order belongs between this and start_player, whose
// reset_sequencer reads it.
void reset_player() {
    reset_song();
    reset_channels();
    reset_voices();
    Clock = TickClock{0, 0, false};
    Playback = PlaybackSettings{0, 0};
    StartOrder = 0;
}

PlayerView view_player() {
    // run_row leaves row_ptr one row on: after row 63 of pattern 3 it points at pattern 4's start,
    // so step back first.
    const uint16_t row_start = static_cast<uint16_t>(Song.row_ptr - kRowBytes);
    PlayerView view{Song.order_pos, static_cast<uint16_t>(row_start / kPatternBytes),
                    static_cast<uint16_t>(row_start % kPatternBytes / kRowBytes), {}};
    for (uint16_t c = 0; c < kChannels; ++c) {
        const PatternCell cell = read_pattern_cell(static_cast<uint16_t>(row_start + kCellBytes * c));
        view.channels[c] = ChannelView{cell.period, cell.instrument, ChannelState[c].volume, cell.effect, cell.param};
    }
    return view;
}

}  // namespace player
