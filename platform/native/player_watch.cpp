/*
 * Compares the player's row counter with the last one seen after each interrupt, and on a change
 * updates the position, looks for the end of the pass and writes the trace line, in that order.
 * The first row also foresees, from a walk through the song, when the second pass starts. Each row
 * is kept until the next, because its effects decide whether the pattern was left.
 */
#include "platform/native/player_watch.h"

#include <cstdio>

#include "platform/native/song_pass.h"
#include "src/engine/playback_settings.h"
#include "src/module/module.h"

namespace native {

PlayerWatch::PlayerWatch(const pc::Pc& machine, OutputFile* trace) : machine_(machine), trace_(trace) {
    if (trace_) trace_->write("# sample order_pos pattern row | per channel: period instrument volume effect param\n");
}

pc::PlayerCounts PlayerWatch::counts() const { return {machine_.timer_interrupts_served(), player::rows_read()}; }

void PlayerWatch::served() {
    // One timer entry reads one row at most: the tick work that reads it runs once per tick.
    if (player::rows_read() == rows_seen_) return;
    rows_seen_ = player::rows_read();
    row_read();
}

void PlayerWatch::row_read() {
    const player::PlayerView view = player::view_player();
    if (!position_.playing) {
        // The first row of all: row 0 of order entry 0's pattern.
        position_.playing = true;
        foresee_pass_end();
    } else {
        PatternCell cells[kChannels];
        for (uint16_t c = 0; c < kChannels; ++c) cells[c] = {0, 0, last_row_.channels[c].effect, last_row_.channels[c].param};
        if (ends_pattern(last_row_.row, cells)) {
            const uint16_t entry = next_entry(last_row_.order_pos, ModuleHeader.song_length);
            // Going from entry 3 back to 0, or to 3 again, ends the pass; the flag keeps later
            // passes from reporting it again.
            if (entry <= position_.order && !pass_over_) {
                pass_over_ = true;
                if (pass_ended) pass_ended();
            }
            position_.order = entry;
        }
    }
    position_.pattern = view.pattern;
    position_.row = view.row;
    last_row_ = view;
    // The pass was judged above, so with trace_one_pass the second pass's first row is already
    // left out.
    if (trace_ && trace_->error().empty() && !(pass_over_ && trace_one_pass)) write_row(view);
}

// A first row at sample 1 and a pass of 1000 samples give 1001.
void PlayerWatch::foresee_pass_end() {
    const SongLayout song{ModuleHeader.song_length, ModuleHeader.orders, read_pattern_cell};
    // This row came with the pass's first sample.
    foreseen_pass_end_ = machine_.timer_interrupts_served() + pass_samples(walk_pass(song), player::Playback.output_rate);
}

void PlayerWatch::write_row(const player::PlayerView& view) {
    char line[160];
    int length = std::snprintf(line, sizeof line, "%llu %u %u %u", static_cast<unsigned long long>(machine_.timer_interrupts_served()),
                               view.order_pos, view.pattern, view.row);
    for (const player::ChannelView& channel : view.channels) {
        length += std::snprintf(line + length, sizeof line - length, " | %u %u %u %X %02X", channel.period,
                                channel.instrument, channel.volume, channel.effect, channel.param);
    }
    line[length++] = '\n';
    trace_->write({line, static_cast<size_t>(length)});
}

}  // namespace native
