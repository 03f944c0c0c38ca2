#include "platform/native/player_watch.h"

#include <cstdio>

#include "platform/native/song_pass.h"
#include "src/engine/playback_settings.h"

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
        // The first row of all: row 0 of the start entry's pattern.
        position_.playing = true;
        song_.emplace(player::start_order());
        foresee_end();
    }
    const SongFollower::Row row = song_->row_read();
    if (passes_to_play != 0 && row.pass > passes_to_play && !passes_over_) {
        passes_over_ = true;
        if (passes_ended) passes_ended();
    }
    position_.order = row.order;
    position_.pattern = view.pattern;
    position_.row = view.row;
    if (trace_ && trace_->error().empty() && !passes_over_) write_row(view);
}

void PlayerWatch::foresee_end() {
    if (passes_to_play == 0) return;
    // The passes as the engine walks them, each from where the one before left the song.
    SongWalker walker(player::start_order());
    uint64_t samples = 0;
    for (unsigned pass = 0; pass < passes_to_play; ++pass) samples += pass_samples(walker.next_pass(), player::Playback.output_rate);
    // This row came with the first pass's first sample.
    foreseen_end_ = machine_.timer_interrupts_served() + samples;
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
