/*
 * Turns the engine's row-by-row walk into whole passes and their lengths, and into a running
 * position for a player followed from outside. Both uses rely on walk_row() returning true when
 * the row it has just read opens a new pass.
 */
#include "platform/native/song_pass.h"

#include <utility>

#include "src/module/format.h"

namespace native {

SongWalker::SongWalker(uint16_t start_order) { player::start_walk(walk_, start_order); }

PassRow SongWalker::row() const {
    // An offset of 2 * kPatternBytes + 5 * kRowBytes gives pattern 2, row 5.
    return {static_cast<uint8_t>(walk_.entry), static_cast<uint8_t>(walk_.row_offset / kPatternBytes),
            static_cast<uint8_t>(walk_.row_offset % kPatternBytes / kRowBytes), static_cast<uint8_t>(walk_.song.speed),
            static_cast<uint8_t>(walk_.tempo)};
}

SongPass SongWalker::next_pass() {
    SongPass pass;
    if (next_first_) pass.rows.push_back(*std::exchange(next_first_, std::nullopt));
    while (!player::walk_row(walk_)) pass.rows.push_back(row());
    // The walk has already read this row, so it is kept to open the next pass, which would
    // otherwise lack its first row.
    pass.next = row();
    next_first_ = pass.next;
    return pass;
}

SongPass walk_pass(uint16_t start_order) { return SongWalker(start_order).next_pass(); }

double pass_seconds(const SongPass& pass) {
    double seconds = 0;
    for (const PassRow& row : pass.rows) {
        // A row of 6 ticks at 50 ticks a second lasts 0.12 s.
        seconds += static_cast<double>(row.speed) * player::kSecondsPerMinute / player::ticks_per_minute(row.tempo);
    }
    return seconds;
}

uint64_t pass_samples(const SongPass& pass, uint16_t output_rate) {
    uint64_t samples = 0;
    for (const PassRow& row : pass.rows) samples += uint64_t{row.speed} * player::tick_samples(output_rate, row.tempo);
    return samples;
}

SongFollower::SongFollower(uint16_t start_order) { player::start_walk(walk_, start_order); }

SongFollower::Row SongFollower::row_read() {
    // Counted before returning, so the row that opens a pass already carries the new number.
    if (player::walk_row(walk_)) ++pass_;
    return {walk_.entry, pass_};
}

}  // namespace native
