// The song walk against the player itself: row by row, the walk goes where run_row goes, with
// the speed and tick length the player has, and says where each pass begins.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/engine/player.h"
#include "src/engine/sequencer.h"
#include "src/engine/song_walk.h"
#include "src/engine/tick_clock.h"
#include "src/module/module.h"
#include "tests/engine/player_fixture.h"

using namespace player;

namespace {

using test::PatternCell;
using test::PlayerFixture;

// The fixture with tables built and the sequencer in its start state, as after start_playback.
struct Song5 : PlayerFixture {
    // Orders 0 1 2 1 3 over four patterns, with every rule of the song's way in them:
    //   pattern 0: F 03 on row 0, tempo 150 on row 2, D 0x10 on row 20 (the next pattern at 16)
    //   pattern 1: B 4 and D 0x20 together on row 30 the first time it is reached from entry 1:
    //              entry 4 (pattern 3) at row 32
    //   pattern 3: F 0x7D on row 32, then B 1 on channel 1 and B 0x30 (past the song) on channel 3
    //              of row 40: the later channel wins, the song starts over at entry 0
    //   pattern 2: D 0x50 on row 0 (no such row: the next pattern at row 0)
    Song5() : PlayerFixture(1, 75, 4) {
        build_tables();
        orders({0, 1, 2, 1, 3});
        cell(0, 0, 2, {0, 0, 0xF, 0x03});
        cell(0, 2, 4, {0, 0, 0xF, 150});
        cell(0, 20, 1, {0, 0, 0xD, 0x10});
        cell(1, 30, 1, {0, 0, 0xB, 4});
        cell(1, 30, 2, {0, 0, 0xD, 0x20});
        cell(3, 32, 1, {0, 0, 0xF, 0x7D});
        cell(3, 40, 1, {0, 0, 0xB, 1});
        cell(3, 40, 3, {0, 0, 0xB, 0x30});
        cell(2, 0, 1, {0, 0, 0xD, 0x50});
    }
    void start_at(uint16_t entry) {
        set_start_order(entry);
        Clock.samples_per_tick = tick_samples(Playback.output_rate, 0);
        reset_sequencer();
    }
};

struct Where {
    uint16_t order_pos, row_ptr, speed, samples_per_tick;
    bool operator==(const Where&) const = default;
};

std::string text(const Where& w) {
    return "order_pos " + std::to_string(w.order_pos) + " pattern " + std::to_string(w.row_ptr / 1024) + " row " +
           std::to_string(w.row_ptr % 1024 / 16) + " speed " + std::to_string(w.speed) + " tick " +
           std::to_string(w.samples_per_tick);
}

TEST(SongWalk, GoesWhereThePlayerGoesRowByRow) {
    for (const uint16_t start : {0, 3, 4, 7}) {
        SCOPED_TRACE("start order " + std::to_string(start));
        Song5 s;
        s.start_at(start);
        SongWalk walk;
        start_walk(walk, start);
        std::vector<uint32_t> pass_starts;
        for (uint32_t row = 0; row < 600; ++row) {
            run_row();
            if (walk_row(walk)) pass_starts.push_back(row);
            const Where player{Song.order_pos, Song.row_ptr, Song.speed, Clock.samples_per_tick};
            const Where walked{walk.song.order_pos, walk.song.row_ptr, walk.song.speed,
                               tick_samples(Playback.output_rate, walk.tempo)};
            ASSERT_EQ(walked, player) << "row " << row << ": walked " << text(walked) << ", played " << text(player);
            ASSERT_EQ(walk.row_offset + 16, Song.row_ptr);
        }
        // From entry 0: pattern 0 (rows 0..20), pattern 1 from 16 (16..30), pattern 3 from 32
        // (32..40): 21 + 15 + 9 rows, then the song starts over. Entry 3 (pattern 1 at row 0,
        // its row 30 jumps to entry 4): 31 + 9. Entry 4 alone: pattern 3's 41 rows. Entry 7 is
        // past the song and starts at entry 0.
        const std::vector<uint32_t> want = start == 0 ? std::vector<uint32_t>{45, 90, 135, 180}
                                           : start == 3 ? std::vector<uint32_t>{40, 85, 130, 175}
                                           : start == 4 ? std::vector<uint32_t>{41, 86, 131, 176}
                                                        : std::vector<uint32_t>{45, 90, 135, 180};
        EXPECT_EQ(std::vector<uint32_t>(pass_starts.begin(), pass_starts.begin() + 4), want);
    }
}

TEST(SongWalk, TellsTheEntryOfEveryRow) {
    Song5 s;
    SongWalk walk;
    start_walk(walk, 0);
    std::vector<uint16_t> entries;
    for (int row = 0; row < 46; ++row) {
        walk_row(walk);
        if (entries.empty() || entries.back() != walk.entry) entries.push_back(walk.entry);
    }
    EXPECT_EQ(entries, (std::vector<uint16_t>{0, 1, 4, 0}));
    EXPECT_EQ(walk.song.rows_read, 46u);
}

TEST(SongWalk, AStartOrderIsWherePlaybackBegins) {
    Song5 s;
    s.start_at(3);
    EXPECT_EQ(start_order(), 3);
    run_row();
    EXPECT_EQ(Song.row_ptr, 1024 * 1 + 16) << "row 0 of entry 3's pattern, 1";
    EXPECT_EQ(Song.order_pos, 4);
    EXPECT_EQ(Song.speed, 6);
    s.start_at(0);
    EXPECT_EQ(Song.order_pos, 1) << "entry 0 starts as the intro has it";
    EXPECT_EQ(Song.row_ptr, 0);
    EXPECT_EQ(Song.row_in_pattern, 0);
    reset_player();
    EXPECT_EQ(start_order(), 0);
}

}  // namespace
