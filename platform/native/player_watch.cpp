#include "platform/native/player_watch.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <string_view>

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

namespace {

// One line of the trace, its numbers written straight: the trace writes a line for every row,
// and printf would read its format again for each number of each line.
class TraceLine {
public:
    void decimal(uint64_t value) { at_ = std::to_chars(at_, std::end(text_), value).ptr; }
    // Upper-case hexadecimal, at least `digits` digits, as printf's %0*X writes it.
    void hex(unsigned value, int digits) {
        char reversed[8];
        int count = 0;
        do {
            reversed[count++] = "0123456789ABCDEF"[value & 0xF];
            value >>= 4;
        } while (value != 0 || count < digits);
        while (count > 0) *at_++ = reversed[--count];
    }
    void put(std::string_view words) { at_ = std::copy(words.begin(), words.end(), at_); }
    std::string_view text() const { return {text_, static_cast<size_t>(at_ - text_)}; }

private:
    // The longest line: a sample count of 20 digits and three numbers of 16 bits with their
    // spaces (38), then per channel " | ", three numbers of 16 bits and two of 4 hexadecimal
    // digits with their spaces (30), and the line's end.
    char text_[38 + 4 * 30 + 1];
    char* at_ = text_;
};

}  // namespace

void PlayerWatch::write_row(const player::PlayerView& view) {
    TraceLine line;
    line.decimal(machine_.timer_interrupts_served());
    for (const unsigned number : {view.order_pos, view.pattern, view.row}) {
        line.put(" ");
        line.decimal(number);
    }
    for (const player::ChannelView& channel : view.channels) {
        line.put(" | ");
        line.decimal(channel.period);
        for (const unsigned number : {channel.instrument, channel.volume}) {
            line.put(" ");
            line.decimal(number);
        }
        line.put(" ");
        line.hex(channel.effect, 1);
        line.put(" ");
        line.hex(channel.param, 2);
    }
    line.put("\n");
    trace_->write(line.text());
}

}  // namespace native
