/*
 * Steps through a song row by row without sound: after start_walk, each walk_row call applies the
 * sequencer's rules to one row.
 */
#include "engine/song_walk.h"

#include "module/module.h"

namespace player {

void start_walk(SongWalk& walk, uint16_t start_order) {
    walk = SongWalk{};
    start_song(walk.song, start_order);
    walk.entry = start_order;
}

bool walk_row(SongWalk& walk) {
    SongState& song = walk.song;
    bool new_pass = false;
    if (song.row_in_pattern == kPatternFinished) {
        const uint16_t entry = start_next_pattern(song);
        // The first row read has no predecessor, so it never begins a new pass.
        new_pass = song.rows_read != 0 && entry <= walk.entry;
        walk.entry = entry;
    }
    // Counted before the cells: a jump or break there leaves 64, which a later increment would
    // turn into 65.
    song.row_in_pattern = static_cast<uint16_t>(song.row_in_pattern + 1);
    walk.row_offset = song.row_ptr;
    for (uint16_t c = 0; c < kChannels; ++c) {
        const PatternCell cell = read_pattern_cell(static_cast<uint16_t>(song.row_ptr + kCellBytes * c));
        if (const uint16_t tempo = move_song(song, cell.effect, cell.param); tempo != 0) walk.tempo = tempo;
    }
    song.row_ptr = static_cast<uint16_t>(song.row_ptr + kRowBytes);
    ++song.rows_read;
    return new_pass;
}

}  // namespace player
