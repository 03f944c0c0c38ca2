#include "platform/native/player_watch.h"

#include <cstdio>

#include "src/engine/player.h"

namespace native {

PlayerWatch::PlayerWatch(OutputFile* trace) : trace_(trace) {
    if (trace_) trace_->write("# sample order_pos pattern row | per channel: period instrument volume effect param\n");
}

void PlayerWatch::served() {
    ++counts_.samples_out;
    // Interrupt routines take no simulated time here, so no entry ever nests inside the tick
    // work, which is what row_just_read needs.
    if (!player::row_just_read()) return;
    ++counts_.rows;
    if (trace_ && trace_->error().empty()) write_row();
}

void PlayerWatch::write_row() {
    const player::PlayerView view = player::view_player();
    char line[160];
    int length = std::snprintf(line, sizeof line, "%llu %u %u %u", static_cast<unsigned long long>(counts_.samples_out),
                               view.order_pos, view.pattern, view.row);
    for (const player::ChannelView& channel : view.channels) {
        length += std::snprintf(line + length, sizeof line - length, " | %u %u %u %X %02X", channel.period,
                                channel.instrument, channel.volume, channel.effect, channel.param);
    }
    line[length++] = '\n';
    trace_->write({line, static_cast<size_t>(length)});
}

}  // namespace native
