// The row sequencer one row at a time: the walk through orders and patterns, notes and
// instruments, and every row-time effect.
#include <gtest/gtest.h>

#include <vector>

#include "src/engine/mixer.h"
#include "src/engine/player.h"
#include "src/engine/sequencer.h"
#include "src/module/module.h"
#include "src/module/player_tables.h"
#include "src/sound/playback.h"
#include "tests/engine/player_fixture.h"

using namespace player;

namespace {

using test::PatternCell;
using test::PlayerFixture;

// Period 428 at 15909 Hz, worked out by hand: 3579000 div 428 = 8362 bytes a second, under one
// byte per output sample, and 8362 x 65536 div 15909 = 34446 65536ths.
struct Step {
    // The step in bytes per output sample: the whole part, and the rest in 65536ths.
    uint16_t whole, fraction;
};
constexpr Step kStep428 = {0, 34446};

// The fixture with tables built and the sequencer in its start state, as after start_playback.
struct Sequencer : PlayerFixture {
    // The pattern count comes first here, while the fixture takes it after the divisor.
    explicit Sequencer(uint16_t patterns = 1, uint16_t divisor = 75) : PlayerFixture(1, divisor, patterns) {
        // The tables come first because they settle the output rate, from which the tick length is
        // taken: 15909 div 50 = 318.
        build_tables();
        Clock.samples_per_tick = static_cast<uint16_t>(Playback.output_rate / 50);
        reset_sequencer();
    }
    // After a run_row the pointer stands behind the row it read, so 16 bytes are taken off to get
    // that row. With row_ptr 2064, 2048 / 1024 gives pattern 2 and the remainder gives row 0. The
    // results mean something only once a row has been read.
    uint16_t pattern_now() const { return static_cast<uint16_t>((Song.row_ptr - 16) / kPatternBytes); }
    uint16_t row_now() const { return static_cast<uint16_t>((Song.row_ptr - 16) % kPatternBytes / 16); }
};

TEST(Sequencer, StartStateAndFirstRow) {
    Sequencer s(4);
    s.orders({2, 0});
    // The reset looks up the first order entry, so it has to be repeated after the order list
    // changes. Entry 0 is pattern 2 here, which puts row_ptr at 2 x 1024 = 2048.
    reset_sequencer();
    EXPECT_EQ(Song.speed, 6);
    EXPECT_EQ(Song.tick_countdown, 1);
    EXPECT_EQ(Clock.sample_countdown, 1);
    // order_pos names the entry to be taken next, not the one being played.
    EXPECT_EQ(Song.order_pos, 1);
    EXPECT_EQ(Song.row_ptr, 2048);
    EXPECT_EQ(Song.row_in_pattern, 0);
    s.cell(2, 0, 1, {428, 0, 0, 0});
    run_row();
    EXPECT_EQ(ChannelState[0].period, 428);
    EXPECT_EQ(s.pattern_now(), 2);
    EXPECT_EQ(s.row_now(), 0);
    EXPECT_EQ(Song.order_pos, 1) << "stays until the pattern ends";
    EXPECT_EQ(Song.tick_countdown, 6);
}

TEST(Sequencer, OrdersCycleThroughTheSong) {
    Sequencer s(4);
    s.orders({3, 1, 2});
    reset_sequencer();
    std::vector<uint16_t> patterns;
    // Seven patterns of 64 rows go through the three orders twice and then start a third round.
    for (int row = 0; row < 64 * 7; ++row) {
        run_row();
        if (row % 64 == 0) patterns.push_back(s.pattern_now());
        EXPECT_EQ(s.row_now(), row % 64);
    }
    EXPECT_EQ(patterns, (std::vector<uint16_t>{3, 1, 2, 3, 1, 2, 3}));
}

struct JumpCase {
    const char* name;
    std::vector<PatternCell> effects;  // on channels 1, 2, ... of row 10
    uint16_t pattern_after;
    uint16_t row_after;
    uint16_t order_pos_after;
};

TEST(Sequencer, PositionJumpAndPatternBreak) {
    // The order list maps each position to the pattern of the same number, so pattern_after also
    // tells the order reached, and order_pos is one more. Position 9 lies past the song length of
    // 7 and restarts the song. The parameter of D is taken as a plain number, so 0x10 is row 16
    // and not row 10. B and D in one row work together: B picks the order and D the row.
    const JumpCase cases[] = {
        {"B 5", {{0, 0, 0xB, 5}}, 5, 0, 6},
        {"B past the song", {{0, 0, 0xB, 9}}, 0, 0, 1},
        {"D 0x10", {{0, 0, 0xD, 0x10}}, 1, 16, 2},
        {"B 2 and D 0x20", {{0, 0, 0xB, 2}, {0, 0, 0xD, 0x20}}, 2, 32, 3},
        {"later channel's B wins", {{0, 0, 0xB, 3}, {0, 0, 0xB, 4}}, 4, 0, 5},
        // a pattern has no row 64 or beyond: such a break starts the next pattern at row 0
        {"D 0x40", {{0, 0, 0xD, 0x40}}, 1, 0, 2},
        {"D 0xFF", {{0, 0, 0xD, 0xFF}}, 1, 0, 2},
    };
    for (const JumpCase& c : cases) {
        Sequencer s(8);
        s.orders({0, 1, 2, 3, 4, 5, 6});
        reset_sequencer();
        for (uint16_t ch = 0; ch < c.effects.size(); ++ch) s.cell(0, 10, static_cast<uint16_t>(ch + 1), c.effects[ch]);
        // Twelve rows are read: rows 0 to 10, where the jump stands, and then the first row after
        // it.
        for (int row = 0; row <= 11; ++row) run_row();
        EXPECT_EQ(s.pattern_now(), c.pattern_after) << c.name;
        EXPECT_EQ(s.row_now(), c.row_after) << c.name;
        EXPECT_EQ(Song.order_pos, c.order_pos_after) << c.name;
    }
}

// The row count must go on from the row that the break lands on. Counted from 0 again, a pattern
// entered at row 16 would run 16 rows past its end.
TEST(Sequencer, PatternStartedByABreakEndsAfterRow63) {
    Sequencer s(3);
    s.orders({0, 1, 2});
    reset_sequencer();
    s.cell(0, 0, 1, {0, 0, 0xD, 0x10});
    run_row();
    for (int row = 16; row < 64; ++row) {
        run_row();
        EXPECT_EQ(s.pattern_now(), 1);
    }
    run_row();
    EXPECT_EQ(s.pattern_now(), 2);
    EXPECT_EQ(s.row_now(), 0);
}

TEST(Sequencer, SongLengthAbove128PlaysTheWholeOrderListThenRestarts) {
    Sequencer s(2);
    // The order list has 128 entries, 0 to 127, so a length of 200 must not lead the sequencer
    // beyond entry 127.
    ModuleHeader.song_length = 200;
    // Entry 0 alone names pattern 0, so reading pattern 0 shows that the song has gone back to its
    // start.
    for (uint8_t& entry : ModuleHeader.orders) entry = 1;
    ModuleHeader.orders[0] = 0;
    Song.order_pos = 127;
    // A row count of 64 marks the pattern as finished, so the next run_row takes a new order entry
    // without 64 rows having to be played first.
    Song.row_in_pattern = 64;
    run_row();
    EXPECT_EQ(s.pattern_now(), 1);
    EXPECT_EQ(Song.order_pos, 128);
    Song.row_in_pattern = 64;
    run_row();
    EXPECT_EQ(s.pattern_now(), 0) << "no entry 128: the song starts again";
    EXPECT_EQ(Song.order_pos, 1);
}

struct SpeedCase {
    uint16_t param;
    uint16_t speed;
    uint16_t tick_countdown;
    uint16_t samples_per_tick;
};

TEST(Sequencer, SpeedAndTempo) {
    // Parameters below 0x20 set the ticks per row, and 0 leaves the speed at 6. From 0x20 on they
    // set the tempo, where a tick is the rate x 5 / (2 x tempo), rounded down: 15909 x 5 / 64 =
    // 1242 for 0x20. The tempo 0x7D, which is 125, gives the usual 318.
    const SpeedCase cases[] = {
        {0x00, 6, 6, 318}, {0x03, 3, 3, 318}, {0x1F, 31, 31, 318},
        {0x20, 6, 6, 1242}, {0x7D, 6, 6, 318}, {0xFF, 6, 6, 155},
    };
    for (const SpeedCase& c : cases) {
        Sequencer s;
        s.cell(0, 0, 3, {0, 0, 0xF, c.param});
        run_row();
        EXPECT_EQ(Song.speed, c.speed) << c.param;
        EXPECT_EQ(Song.tick_countdown, c.tick_countdown) << c.param;
        EXPECT_EQ(Clock.samples_per_tick, c.samples_per_tick) << c.param;
        if (c.param >= 0x20) {
            // The reset left this countdown at 1, so the new value shows that the tempo does not
            // wait for the next tick.
            EXPECT_EQ(Clock.sample_countdown, c.samples_per_tick) << "the tick in progress already";
        }
    }
}

TEST(Sequencer, SetVolumeClampsAndSetsTheRow) {
    // 0x50 is 80 and is cut to 64, the highest volume row; 0x40 is exactly 64 and stays.
    const std::pair<uint16_t, uint16_t> cases[] = {{0x50, 64}, {0x40, 64}, {0x20, 32}, {0x00, 0}};
    for (const auto& [param, volume] : cases) {
        Sequencer s;
        s.cell(0, 0, 2, {0, 0, 0xC, param});
        run_row();
        EXPECT_EQ(ChannelState[1].volume, volume) << param;
        EXPECT_EQ(Voices[1].volume_row, volume) << param;
    }
}

TEST(Sequencer, DefaultVolumeAbove64IsTaken64) {
    Sequencer s;
    s.instrument(1, std::vector<uint8_t>(100, 1), 0, 0, 80);
    // An instrument number without a note is enough to take over the instrument's volume.
    s.cell(0, 0, 1, {0, 1, 0, 0});
    run_row();
    EXPECT_EQ(ChannelState[0].volume, 64);
    EXPECT_EQ(Voices[0].volume_row, 64);
}

TEST(Sequencer, SampleOffset) {
    // The parameter counts in units of 256 bytes, so 0x10 asks for 4096. A sample of 3000 bytes is
    // shorter than that, and the position stops at its length.
    const std::pair<uint16_t, uint16_t> cases[] = {{8000, 4096}, {3000, 3000}, {4096, 4096}};
    for (const auto& [length, position] : cases) {
        Sequencer s;
        s.instrument(1, std::vector<uint8_t>(length, 1));
        s.cell(0, 0, 1, {428, 1, 0x9, 0x10});
        run_row();
        EXPECT_EQ(Motion.position(0), position) << length;
    }
}

TEST(Sequencer, NoteStartsTheVoiceAtZeroWithTheStepArrivingWithCopySteps) {
    Sequencer s;
    const uint16_t block = s.instrument(1, std::vector<uint8_t>(2000, 1), 100, 300, 40);
    s.cell(0, 0, 1, {428, 1, 0, 0});
    // An old position other than 0 shows that the note really puts the voice back to the start.
    Motion.set_position(0, 777);
    run_row();
    const ChannelRecord& channel = ChannelState[0];
    const VoiceSlot& voice = Voices[0];
    EXPECT_EQ(channel.period, 428);
    EXPECT_EQ(channel.step_int, kStep428.whole);
    EXPECT_EQ(channel.step_frac, kStep428.fraction);
    // The mixing step already matches after the row, so run_row itself copies the channel steps
    // and the new pitch does not wait for another tick.
    EXPECT_EQ(Motion.step_int(0), kStep428.whole);
    EXPECT_EQ(Motion.step_frac(0), kStep428.fraction);
    EXPECT_EQ(Motion.position(0), 0);
    EXPECT_EQ(voice.sample_block, block);
    EXPECT_EQ(voice.sample_length, 2000);
    EXPECT_EQ(voice.loop_length, 300);
    // The end of the loop is kept as a position, start plus length: 100 + 300 = 400.
    EXPECT_EQ(voice.loop_end, 400);
    EXPECT_EQ(channel.volume, 40);
    EXPECT_EQ(voice.volume_row, 40);
}

TEST(Sequencer, NoteWithoutInstrumentRestartsWithWhatTheVoiceHad) {
    Sequencer s;
    const uint16_t block = s.instrument(1, std::vector<uint8_t>(2000, 1), 0, 0, 40);
    s.cell(0, 0, 1, {428, 1, 0, 0});
    // Volume 20 differs from the instrument's 40, so the last row can tell a kept volume from one
    // that was loaded again.
    s.cell(0, 1, 1, {0, 0, 0xC, 20});
    s.cell(0, 2, 1, {214, 0, 0, 0});
    run_row();
    run_row();
    Motion.set_position(0, 1500);
    run_row();
    EXPECT_EQ(Motion.position(0), 0);
    EXPECT_EQ(Voices[0].sample_block, block);
    EXPECT_EQ(ChannelState[0].period, 214);
    EXPECT_EQ(ChannelState[0].volume, 20) << "no instrument: its volume is not taken again";
}

TEST(Sequencer, InstrumentWithoutNoteKeepsThePosition) {
    Sequencer s;
    s.instrument(1, std::vector<uint8_t>(2000, 1), 0, 0, 40);
    const uint16_t second = s.instrument(2, std::vector<uint8_t>(3000, 2), 0, 0, 50);
    // Effect C in the same row as an instrument has the last word, so the volume is 10 here; the
    // 50 seen later can only be the second instrument's.
    s.cell(0, 0, 1, {428, 1, 0xC, 10});
    s.cell(0, 1, 1, {0, 2, 0, 0});
    run_row();
    Motion.set_position(0, 1234);
    run_row();
    // The new sample goes on from the old position, 1234, which lies inside its 3000 bytes.
    EXPECT_EQ(Motion.position(0), 1234);
    EXPECT_EQ(Voices[0].sample_block, second);
    EXPECT_EQ(Voices[0].sample_length, 3000);
    EXPECT_EQ(ChannelState[0].volume, 50);
}

TEST(Sequencer, InstrumentNumbersAbove31AreIgnored) {
    Sequencer s;
    const uint16_t block = s.instrument(1, std::vector<uint8_t>(2000, 1), 0, 0, 40);
    s.cell(0, 0, 1, {428, 1, 0, 0});
    // The numbers 33 and 255 name no instrument. The voice must keep the block, length and volume
    // it has, as a lookup with them would go beyond the 31 instruments.
    s.cell(0, 1, 1, {0, 0x21, 0, 0});
    s.cell(0, 2, 1, {0, 0xFF, 0, 0});
    for (int row = 0; row < 3; ++row) run_row();
    EXPECT_EQ(Voices[0].sample_block, block);
    EXPECT_EQ(Voices[0].sample_length, 2000);
    EXPECT_EQ(ChannelState[0].volume, 40);
}

TEST(Sequencer, TonePortamentoNoteOnlySetsTheTarget) {
    Sequencer s;
    s.instrument(1, std::vector<uint8_t>(2000, 1));
    s.cell(0, 0, 1, {214, 1, 0, 0});
    // With effect 3 the note is a goal to slide to, so the row changes neither period, step nor
    // position. The position is set to 300 after the first row to show that the sample does not
    // restart.
    s.cell(0, 1, 1, {428, 0, 0x3, 0});
    run_row();
    Motion.set_position(0, 300);
    const ChannelRecord before = ChannelState[0];
    run_row();
    EXPECT_EQ(ChannelState[0].period, 214);
    EXPECT_EQ(ChannelState[0].step_int, before.step_int);
    EXPECT_EQ(ChannelState[0].step_frac, before.step_frac);
    EXPECT_EQ(Motion.position(0), 300);
    EXPECT_EQ(ChannelState[0].porta_target, 428);
}

TEST(Sequencer, ArpeggioNotesAndPortamentoSpeed) {
    Sequencer s;
    // Period 428 is note 12 of the table. The two digits of 0x37 are added to it one at a time,
    // which gives 12, 12 + 3 = 15 and 12 + 7 = 19.
    s.cell(0, 0, 1, {428, 0, 0x0, 0x37});
    s.cell(0, 0, 2, {428, 0, 0x1, 0x05});
    s.cell(0, 1, 2, {0, 0, 0x1, 0x00});
    // Effects 1 and 2 share one stored speed, so the 7 given here replaces the 5 of effect 1.
    s.cell(0, 2, 2, {0, 0, 0x2, 0x07});
    s.cell(0, 0, 3, {428, 0, 0x4, 0x44});
    s.cell(0, 1, 3, {0, 0, 0x4, 0x00});
    run_row();
    EXPECT_EQ(ChannelState[0].arp_note[0], 12);
    EXPECT_EQ(ChannelState[0].arp_note[1], 15);
    EXPECT_EQ(ChannelState[0].arp_note[2], 19);
    EXPECT_EQ(ChannelState[1].porta_speed, 5);
    EXPECT_EQ(ChannelState[2].vib_cmd, 0x44);
    // A vibrato position is put in by hand so that a row that restarted the vibrato would be
    // noticed.
    ChannelState[2].vib_pos = 40;
    run_row();
    EXPECT_EQ(ChannelState[1].porta_speed, 5) << "a parameter of 0 keeps the speed";
    EXPECT_EQ(ChannelState[2].vib_cmd, 0x44);
    EXPECT_EQ(ChannelState[2].vib_pos, 40) << "and keeps the vibrato";
    run_row();
    EXPECT_EQ(ChannelState[1].porta_speed, 7) << "effect 2 stores it too";
}

TEST(Sequencer, EffectZeroPutsTheStepBackToThePeriod) {
    Sequencer s;
    s.cell(0, 0, 1, {428, 0, 0x0, 0x00});
    run_row();
    // These values stand for a step that effects have bent away from the period. The next row is
    // empty, which reads as effect 0 with parameter 0, and that alone must work the step out again
    // from period 428.
    ChannelState[0].step_int = 5;
    ChannelState[0].step_frac = 5;
    run_row();
    EXPECT_EQ(ChannelState[0].step_int, kStep428.whole);
    EXPECT_EQ(ChannelState[0].step_frac, kStep428.fraction);
}

TEST(Sequencer, StoppedChannelStaysStopped) {
    Sequencer s;
    // A period of 0 marks the channel as stopped. No step can be divided out of it, so the step
    // has to stay 0 whichever effect the row carries.
    ChannelState[0].period = 0;
    for (const uint16_t effect : {0x0, 0x0, 0xC, 0x4}) {
        // row_in_pattern names the row that the next run_row reads, so each effect is put in just
        // ahead of its call.
        s.cell(0, Song.row_in_pattern, 1, {0, 0, effect, 0x22});
        run_row();
        EXPECT_EQ(Motion.step_int(0), 0);
        EXPECT_EQ(Motion.step_frac(0), 0);
    }
}

TEST(Sequencer, NotesAbove856UseTheTablesEntries) {
    Sequencer s;
    // 0xFFF is the largest period that 12 bits can hold. It is stored as it is, not cut down to
    // 856.
    s.cell(0, 0, 1, {0xFFF, 0, 0x0, 0x00});
    run_row();
    EXPECT_EQ(ChannelState[0].period, 0xFFF);
    // At 15909 Hz: q = 3579000 div 4095 = 873, below one byte per sample, 873 x 65536 div 15909
    // = 3596 65536ths; the nearest note of a period that long is the lowest, note 0.
    EXPECT_EQ(ChannelState[0].step_int, 0);
    EXPECT_EQ(ChannelState[0].step_frac, 3596);
    EXPECT_EQ(ChannelState[0].arp_note[0], 0);
}

}  // namespace
