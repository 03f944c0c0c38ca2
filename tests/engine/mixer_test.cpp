// The mixer and the tick clock: the sums the voices give, how a 16.16 step walks a sample,
// sample ends and loops at a tick, and the tick count that decides between row and effects.
#include <gtest/gtest.h>

#include <vector>

#include "src/engine/mixer.h"
#include "src/engine/sequencer.h"
#include "src/machine/machine.h"
#include "src/module/module.h"
#include "tests/engine/player_fixture.h"

using namespace player;

namespace {

using test::PatternCell;
using test::PlayerFixture;

// Output steps that keep the sums instead of writing them anywhere.
struct CaptureSteps {
    static constexpr bool kStereo = false;
    // The vector is static and outlives a test, so a test clears it before mixing; otherwise sums
    // of an earlier test would still be in it.
    static inline std::vector<uint16_t> sums;
    static void sample_step(uint16_t sum) { sums.push_back(sum); }
};

// The stereo mix hands over two sums per sample: first_pair_step keeps the first, and sample_step
// joins it with the second into one entry. The order matters, since a sample_step that came first
// would pair its sum with the previous sample's.
struct CapturePairSteps {
    static constexpr bool kStereo = true;
    static inline std::vector<std::pair<uint16_t, uint16_t>> sums;
    static inline uint16_t first = 0;
    static void first_pair_step(uint16_t sum) { first = sum; }
    static void sample_step(uint16_t sum) { sums.emplace_back(first, sum); }
};

// A voice that mixes `byte` at every position, at volume row `row`.
void hold(uint16_t channel, uint8_t byte, uint16_t row) {
    // 0x1000 paragraphs are 64 KB, the whole reach of a 16-bit position.
    const uint16_t segment = machine::dos_allocate(0x1000).value;
    machine::fill_far({segment, 0}, byte, 0xFFFF);
    // Channels count from 1 here, voices and motion entries from 0.
    VoiceSlot& voice = Voices[channel - 1];
    set_sample_block(voice, segment);
    Motion.set_position(channel - 1, 0);
    // A step of 0 keeps the voice at position 0, so repeated mixing reads the same byte.
    Motion.set_step(channel - 1, 0, 0);
    set_volume_row(voice, row);
}

struct SumCase {
    const char* name;
    bool with_blocks;
    uint8_t byte;
    uint16_t row;
    uint16_t mono;
    uint16_t pair;
};

// At volume row 64 a voice gives its signed byte plus 128: 0x7F gives 255, 0x00 gives 128 and 0x80
// gives 0. Four voices therefore add up to 1020, 512 or 0 in mono, and a pair to half of that. Row
// 0 gives 128 whatever the byte is.
TEST(Mixer, SumsOfSilentAndFullScaleVoices) {
    const SumCase cases[] = {
        {"no sample blocks", false, 0x7F, 64, 512, 256},
        {"volume row 0", true, 0x7F, 0, 512, 256},
        {"top value", true, 0x7F, 64, 1020, 510},
        {"bottom value", true, 0x80, 64, 0, 0},
        {"zero bytes", true, 0x00, 64, 512, 256},
    };
    for (const SumCase& c : cases) {
        PlayerFixture f;
        for (uint16_t ch = 1; ch <= 4; ++ch) {
            hold(ch, c.byte, c.row);
            // Block 0 makes the voice silent, yet it still adds its middle level of 128. The sum
            // stays at 4 x 128 = 512 although the volume row is 64.
            if (!c.with_blocks) set_sample_block(Voices[ch - 1], 0);
        }
        Clock.sample_countdown = 100;
        CaptureSteps::sums.clear();
        CapturePairSteps::sums.clear();
        mix_sample<CaptureSteps>();
        // The voices stand still, so the stereo mix sees the same bytes as the mono mix just
        // before it.
        mix_sample<CapturePairSteps>();
        ASSERT_EQ(CaptureSteps::sums.size(), 1u);
        EXPECT_EQ(CaptureSteps::sums[0], c.mono) << c.name;
        ASSERT_EQ(CapturePairSteps::sums.size(), 1u);
        EXPECT_EQ(CapturePairSteps::sums[0].first, c.pair) << c.name;
        EXPECT_EQ(CapturePairSteps::sums[0].second, c.pair) << c.name;
    }
}

// The four levels differ, so a wrong pairing shows in the sums. Channels 1 and 4 give 399,
// channels 2 and 3 give 192, and mono gives 591; pairing 1 with 2 would give 255 instead.
TEST(Mixer, PairsAreChannelsOneAndFourThenTwoAndThree) {
    PlayerFixture f;
    hold(1, 0x7F, 64);  // 255
    hold(2, 0x80, 64);  // 0
    hold(3, 0x40, 64);  // 192
    hold(4, 0x10, 64);  // 144
    CapturePairSteps::sums.clear();
    CaptureSteps::sums.clear();
    mix_sample<CapturePairSteps>();
    mix_sample<CaptureSteps>();
    EXPECT_EQ(CapturePairSteps::sums[0].first, 255 + 144);
    EXPECT_EQ(CapturePairSteps::sums[0].second, 0 + 192);
    EXPECT_EQ(CaptureSteps::sums[0], 255 + 144 + 192);
}

TEST(Mixer, StepOfOneAndAHalfMixesEveryOtherSecondByte) {
    PlayerFixture f;
    std::vector<uint8_t> ramp(64);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint8_t>(i);
    f.instrument(1, ramp);
    // The other three voices are silenced so that they add a constant 3 x 128 to each sum.
    for (VoiceSlot& voice : Voices) set_sample_block(voice, 0);
    VoiceSlot& voice = Voices[0];
    set_sample_block(voice, InstrumentTables.sample_block[0]);
    Motion.set_position(0, 0);
    set_volume_row(voice, 64);
    Motion.set_step(0, 1, 0x8000);
    // The fraction is set too, so that the walk starts at exactly 0.0: a leftover half would shift
    // which bytes are read.
    Motion.set_mix_frac(0, 0);
    CaptureSteps::sums.clear();
    // The positions are 0, 1.5, 3, 4.5, 6, 7.5 and 9. The byte at the whole part is mixed without
    // interpolation, and the advance comes after the read.
    for (int i = 0; i < 7; ++i) mix_sample<CaptureSteps>();
    std::vector<uint16_t> bytes;
    // Taking off the silent voices' 3 x 128 and this voice's own offset of 128 leaves the ramp
    // byte, which equals its position.
    for (const uint16_t sum : CaptureSteps::sums) bytes.push_back(static_cast<uint16_t>(sum - 128 * 3 - 128));
    EXPECT_EQ(bytes, (std::vector<uint16_t>{0, 1, 3, 4, 6, 7, 9}));
    // Seven steps of 1.5 make 10.5, so the whole part is 10 and the fraction 0x8000.
    EXPECT_EQ(Motion.position(0), 10);
    EXPECT_EQ(Motion.mix_frac(0), 0x8000);
}

// The advance of one sample: the fraction's carry goes into the position, and the position
// wraps at 16 bits (a step of 0xFFFF.8 is half a byte back).
TEST(Mixer, TheFractionsCarryGoesIntoThePositionWhichWrapsAt16Bits) {
    struct Case {
        uint16_t mix_frac, position, step_int, step_frac;
        uint16_t want_frac, want_position;
    };
    // The second row adds 0.75 and 0.5: the fraction becomes 0x4000 and its carry makes the
    // position 10 + 1 + 1 = 12. In the third, 10 + 0xFFFF + 1 wraps to 10, which is 10.5 less a
    // half. In the fourth there is no carry, so 10.25 less a half is 9.75.
    const Case cases[] = {
        {0x4000, 10, 1, 0x8000, 0xC000, 11},
        {0xC000, 10, 1, 0x8000, 0x4000, 12},
        {0x8000, 10, 0xFFFF, 0x8000, 0x0000, 10},
        {0x4000, 10, 0xFFFF, 0x8000, 0xC000, 9},
    };
    PlayerFixture f;
    f.instrument(1, std::vector<uint8_t>(64, 0));
    for (const Case& c : cases) {
        VoiceSlot& voice = Voices[0];
        set_sample_block(voice, InstrumentTables.sample_block[0]);
        Motion.set_mix_frac(0, c.mix_frac);
        Motion.set_position(0, c.position);
        Motion.set_step(0, c.step_int, c.step_frac);
        voice_level(0);
        advance_voice(0);
        EXPECT_EQ(Motion.mix_frac(0), c.want_frac) << "from " << c.position << "+" << c.mix_frac;
        EXPECT_EQ(Motion.position(0), c.want_position) << "from " << c.position << "+" << c.mix_frac;
    }
}

// One tick's end: the timer routine's entry whose countdown runs out, on a tick of effects.
void end_tick() {
    // A countdown of 1 runs out in this very entry, and is then loaded again from
    // samples_per_tick.
    Clock.sample_countdown = 1;
    Clock.samples_per_tick = 300;
    // With 3 ticks left no row is due. A value of 1 would read a row, which could change the
    // channel under test.
    Song.tick_countdown = 3;
    timer_routine<CaptureSteps>();
}

struct EndCase {
    uint16_t loop_end;
    uint16_t loop_length;
    uint16_t sample_length;
    uint16_t position;
    uint16_t position_after;
    bool stopped;
};

TEST(TickWork, SampleEndsAndLoops) {
    // With a loop, a position at or past loop_end goes back by loop_length until it is below the
    // end: 900 becomes 700 and then 500, while 599 stays. Without a loop the limit is looser:
    // position 500 of a 500-byte sample still plays on, and 501 stops the voice.
    const EndCase cases[] = {
        {600, 200, 600, 750, 550, false}, {600, 200, 600, 599, 599, false}, {600, 200, 600, 600, 400, false},
        {600, 200, 600, 900, 500, false}, {kNoLoop, 0, 500, 500, 500, false}, {kNoLoop, 0, 500, 501, 501, true},
        // a loop of length 0 could never take the position back: it plays as a sample without a loop
        {300, 0, 500, 400, 400, false}, {300, 0, 500, 501, 501, true},
    };
    for (const EndCase& c : cases) {
        PlayerFixture f;
        f.instrument(1, std::vector<uint8_t>(c.sample_length, 1));
        VoiceSlot& voice = Voices[0];
        set_sample_block(voice, InstrumentTables.sample_block[0]);
        voice.loop_end = c.loop_end;
        voice.loop_length = c.loop_length;
        voice.sample_length = c.sample_length;
        Motion.set_position(0, c.position);
        // The mixing step starts at 0 while the channel's step is 1 and 0x1234. The position is
        // thus moved by the tick work alone, and a changed mixing step shows that the channel's
        // step was copied over.
        Motion.set_step(0, 0, 0);
        ChannelState[0].period = 428;
        ChannelState[0].step_int = 1;
        ChannelState[0].step_frac = 0x1234;
        end_tick();
        EXPECT_EQ(Motion.position(0), c.position_after) << c.position;
        // Stopping a voice sets its period to 0, which also takes its step to 0; its position is
        // left as it was.
        EXPECT_EQ(ChannelState[0].period, c.stopped ? 0 : 428) << c.position;
        EXPECT_EQ(Motion.step_int(0), c.stopped ? 0 : 1) << "copy_steps ends the tick";
        EXPECT_EQ(Motion.step_frac(0), c.stopped ? 0 : 0x1234);
        EXPECT_EQ(Clock.sample_countdown, 300);
    }
}

TEST(TickWork, StoppedVoiceHoldsTheLastByte) {
    PlayerFixture f;
    std::vector<uint8_t> bytes(500, 0x10);
    bytes.back() = 0x40;
    f.instrument(1, bytes);
    VoiceSlot& voice = Voices[0];
    set_sample_block(voice, InstrumentTables.sample_block[0]);
    voice.sample_length = 500;
    voice.loop_end = kNoLoop;
    // Position 501 lies beyond the 500 sample bytes, so what the stopped voice reads there is the
    // tail that the instrument helper wrote behind them.
    Motion.set_position(0, 501);
    set_volume_row(voice, 64);
    ChannelState[0].period = 428;
    end_tick();
    CaptureSteps::sums.clear();
    for (int i = 0; i < 3; ++i) mix_sample<CaptureSteps>();
    // Three silent voices give 384 and the held byte gives 128 + 64, so each sum is 576, not the
    // 512 of silence.
    for (const uint16_t sum : CaptureSteps::sums) EXPECT_EQ(sum, 128 * 3 + 128 + 0x40);
    EXPECT_EQ(Motion.position(0), 501);
}

TEST(TickWork, ArpeggioPhaseOverTheSixTicksOfARow) {
    PlayerFixture f;
    f.build_tables();
    Song.speed = 6;
    Song.tick_countdown = 1;
    Clock.samples_per_tick = 10;
    std::vector<uint16_t> phases;
    for (int tick = 0; tick < 12; ++tick) {
        // The reload value is 10, so the countdown is forced back to 1 to make each entry end a
        // tick.
        Clock.sample_countdown = 1;
        timer_routine<CaptureSteps>();
        phases.push_back(Song.arp_phase);
    }
    // The first tick and the seventh read a row and have phase 0; the five ticks after each go on
    // with 1, 2, 0, 1, 2.
    EXPECT_EQ(phases, (std::vector<uint16_t>{0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2}));
    // A row is four cells of 4 bytes, so two rows move the pointer by 32.
    EXPECT_EQ(Song.row_ptr, 32) << "two rows read";
}

TEST(TickWork, AnEntryInsideARunningTickWorkSkipsTheTick) {
    PlayerFixture f;
    Clock.samples_per_tick = 318;
    Clock.sample_countdown = 1;
    Song.tick_countdown = 1;
    Song.row_ptr = 0;
    // This is the state that a timer interrupt finds when the previous tick's work has not
    // finished. The countdown must still be loaded again, or the time of later ticks would be
    // lost, but the row and effect work is dropped. With tick_countdown at 1, a second run would
    // have moved row_ptr to 16.
    Clock.tick_work_running = true;
    timer_routine<CaptureSteps>();
    EXPECT_EQ(Clock.sample_countdown, 318) << "the next tick is counted again";
    EXPECT_EQ(Song.tick_countdown, 1) << "no second row or effect work";
    EXPECT_EQ(Song.row_ptr, 0);
}

}  // namespace
