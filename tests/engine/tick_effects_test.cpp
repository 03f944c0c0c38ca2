// The tick effects tick by tick, from the worked examples: the period (or the period the step
// was taken from) and the volume after every tick.
#include <gtest/gtest.h>

#include <vector>

#include "src/engine/mixer.h"
#include "src/engine/sequencer.h"
#include "src/engine/tick_effects.h"
#include "src/module/player_tables.h"
#include "tests/engine/player_fixture.h"

using namespace player;

namespace {

using test::PlayerFixture;

// Stands in for an output device in timer_routine: the mono path is chosen and each sample is
// dropped, so a test can drive ticks without any port.
struct NoOutput {
    static constexpr bool kStereo = false;
    static void sample_step(uint16_t) {}
};

// The tables must be built before channel() is called, since setting a step and finding its period
// again both depend on StepTable.
struct Effects : PlayerFixture {
    Effects() {
        build_tables();
        Song.speed = 6;
    }
    // Channel 1 with a sounding note of `period` and the current row's effect.
    ChannelRecord& channel(uint16_t period, uint16_t effect, uint16_t param) {
        // This is the engine's own record for channel 1, not a copy, so run_tick_effects works on
        // what the test sets and the test reads results through the same reference.
        ChannelRecord& c = ChannelState[0];
        c.period = period;
        set_step(c, period);
        c.effect = effect;
        c.param = param;
        return c;
    }
};

// The period whose StepTable entry the channel's step is.
uint16_t period_of_step(const ChannelRecord& c) {
    // The scan starts two below 113, the lowest period these tests expect, so a step that slipped
    // just under the limit is reported as its own period. 0 lies outside the range and means that
    // no entry matches.
    for (uint16_t p = 111; p <= 856; ++p) {
        if (StepTable.step_int[p] == c.step_int && StepTable.step_frac[p] == c.step_frac) return p;
    }
    return 0;
}

// Runs the given number of ticks and records the period heard after each. The phase is set by hand
// as tick % 3, so ticks 1 to 5 have phases 1, 2, 0, 1, 2 and an arpeggio begins with its second
// note.
std::vector<uint16_t> step_periods(ChannelRecord& c, int ticks) {
    std::vector<uint16_t> periods;
    for (int tick = 1; tick <= ticks; ++tick) {
        Song.arp_phase = static_cast<uint16_t>(tick % 3);
        run_tick_effects(Song.arp_phase);
        periods.push_back(period_of_step(c));
        EXPECT_EQ(Motion.step_int(0), c.step_int) << "copy_steps ends the tick";
        EXPECT_EQ(Motion.step_frac(0), c.step_frac);
    }
    return periods;
}

struct ArpeggioCase {
    const char* name;
    uint16_t period, param;
    uint16_t notes[3];                  // arp_note as the row left it
    std::vector<uint16_t> tick_periods; // the periods whose steps ticks 1, 2, ... play
};

TEST(TickEffects, Arpeggio) {
    const ArpeggioCase cases[] = {
        {"the row's note and two above it", 428, 0x47, {12, 16, 19}, {339, 285, 428, 339, 285}},
        // notes past the top of the period table play the top note
        {"notes past the top play the top note", 120, 0x3F, {34, 37, 49}, {113, 113, 120}},
    };
    for (const ArpeggioCase& a : cases) {
        SCOPED_TRACE(a.name);
        Effects f;
        ChannelRecord& c = f.channel(a.period, 0x0, a.param);
        // No row is run here, so the notes are filled in by hand. Parameter 0x47 on note 12 gives
        // 12, 12 + 4 = 16 and 12 + 7 = 19, heard as periods 428, 339 and 285.
        for (int i = 0; i < 3; ++i) c.arp_note[i] = a.notes[i];
        EXPECT_EQ(step_periods(c, static_cast<int>(a.tick_periods.size())), a.tick_periods);
        EXPECT_EQ(c.period, a.period) << "the arpeggio leaves the period";
    }
}

TEST(TickEffects, ArpeggioLeavesAVoiceWithoutStepAlone) {
    Effects f;
    ChannelRecord& c = f.channel(428, 0x0, 0x47);
    // Both step halves at 0 mark the voice as having no step. The period is still 428 and note 16
    // is ready at phase 1, so only the zero step can hold the arpeggio back.
    c.step_int = 0;
    c.step_frac = 0;
    c.arp_note[1] = 16;
    Song.arp_phase = 1;
    run_tick_effects(Song.arp_phase);
    EXPECT_EQ(c.step_int, 0);
    EXPECT_EQ(c.step_frac, 0);
}

// Speed 4 moves the position by 16 a tick, before it is used. Position 16 lowers 428 by 3, 32
// lowers it by 5, 128 is the zero crossing and 144 raises it by 3. Only the step swings; the
// period stays 428.
TEST(TickEffects, VibratoAcrossRows) {
    Effects f;
    ChannelRecord& c = f.channel(428, 0x4, 0x44);
    c.vib_cmd = 0x44;
    c.vib_pos = 0;
    const std::vector<uint16_t> periods = step_periods(c, 9);
    EXPECT_EQ(periods[0], 425);
    EXPECT_EQ(periods[1], 423);
    EXPECT_EQ(periods[7], 428);
    EXPECT_EQ(periods[8], 431);
    EXPECT_EQ(c.vib_pos & 0xFF, 144);
    EXPECT_EQ(c.period, 428);
}

TEST(TickEffects, VibratoClampsAtBothEndsAlsoInEffect6) {
    struct Case {
        uint16_t effect;
        uint16_t period;
        uint16_t vib_pos;
        uint16_t want;
    };
    // depth 15, speed 0: the position stays, at 64 (i 16, sine 255, delta 29, lowering) or
    // at 192 (raising)
    const Case cases[] = {{0x4, 120, 64, 113}, {0x4, 850, 192, 856}, {0x6, 120, 64, 113}, {0x6, 850, 192, 856},
                          {0x4, 428, 64, 399}};
    // A delta of 29 takes 120 to 91, held at 113, and 850 to 879, held at 856; 428 becomes 399
    // with no limit in the way. Effect 6 takes its vibrato from vib_cmd too, as its own parameter
    // is the volume slide, here 0.
    for (const Case& k : cases) {
        Effects f;
        ChannelRecord& c = f.channel(k.period, k.effect, 0);
        c.vib_cmd = 0x0F;
        c.vib_pos = k.vib_pos;
        c.volume = 30;
        run_tick_effects(Song.arp_phase);
        EXPECT_EQ(period_of_step(c), k.want) << k.period;
        EXPECT_EQ(c.period, k.period);
    }
}

// Unlike vibrato, this changes the period itself. From 428 it goes to 328 and 228; the next step
// would reach 128, past the target, so it stops at 214 and stays there.
TEST(TickEffects, TonePortamento) {
    Effects f;
    ChannelRecord& c = f.channel(428, 0x3, 0);
    c.porta_target = 214;
    c.porta_speed = 100;
    std::vector<uint16_t> periods;
    for (int tick = 0; tick < 5; ++tick) {
        run_tick_effects(Song.arp_phase);
        periods.push_back(c.period);
        EXPECT_EQ(period_of_step(c), c.period);
    }
    EXPECT_EQ(periods, (std::vector<uint16_t>{328, 228, 214, 214, 214}));
}

// With a target above the period the slide adds: 214 + 50 = 264, then 314 is cut to 300. A speed
// of 0 leaves the period alone even though the target is now 500.
TEST(TickEffects, TonePortamentoUpwardsAndWithoutSpeed) {
    Effects f;
    ChannelRecord& c = f.channel(214, 0x3, 0);
    c.porta_target = 300;
    c.porta_speed = 50;
    run_tick_effects(Song.arp_phase);
    EXPECT_EQ(c.period, 264);
    run_tick_effects(Song.arp_phase);
    EXPECT_EQ(c.period, 300);
    c.porta_target = 500;
    c.porta_speed = 0;
    run_tick_effects(Song.arp_phase);
    EXPECT_EQ(c.period, 300);
}

TEST(TickEffects, Slides) {
    struct Case {
        uint16_t effect, param, period, want;
    };
    // Effect 1 lowers the period and effect 2 raises it, within 113 to 856. The last case would go
    // below zero (200 - 255), which must end at 113 and not wrap round to a large unsigned value.
    const Case cases[] = {{0x1, 10, 120, 113}, {0x1, 10, 428, 418}, {0x2, 10, 850, 856}, {0x2, 10, 428, 438},
                          {0x1, 0, 428, 428}, {0x2, 0xFF, 800, 856}, {0x1, 0xFF, 200, 113}};
    for (const Case& k : cases) {
        Effects f;
        ChannelRecord& c = f.channel(k.period, k.effect, k.param);
        // Clearing the step makes the check below meaningful: it can find the wanted period only
        // if the tick itself wrote the step.
        c.step_int = 0;
        c.step_frac = 0;
        run_tick_effects(Song.arp_phase);
        EXPECT_EQ(c.period, k.want) << k.effect << " " << k.param << " " << k.period;
        EXPECT_EQ(period_of_step(c), k.want) << "the step is set again, also for a parameter of 0";
    }
}

TEST(TickEffects, VolumeSlides) {
    struct Case {
        uint16_t effect, param, volume;
        std::vector<uint16_t> volumes;
    };
    // Both nibbles count: the high one adds and the low one subtracts, so 0x21 gives +1 a tick and
    // 0x35 gives -2. The volume stays within 0 to 64, as in 5, 3, 1, 0 for parameter 0x02.
    const Case cases[] = {
        {0xA, 0x21, 10, {11, 12, 13}}, {0xA, 0x0F, 10, {0, 0, 0}}, {0xA, 0x35, 10, {8, 6, 4}},
        {0xA, 0xF0, 60, {64, 64, 64}}, {0x5, 0x02, 5, {3, 1, 0}},  {0x6, 0x40, 58, {62, 64, 64}},
    };
    for (const Case& k : cases) {
        Effects f;
        ChannelRecord& c = f.channel(428, k.effect, k.param);
        c.volume = k.volume;
        // The target equals the period, so the portamento half of effect 5 has nowhere to go and
        // only the volume slide shows.
        c.porta_target = 428;
        std::vector<uint16_t> volumes;
        for (size_t i = 0; i < k.volumes.size(); ++i) {
            run_tick_effects(Song.arp_phase);
            volumes.push_back(c.volume);
            EXPECT_EQ(Voices[0].volume_row, c.volume) << "the volume reaches the voice at once";
        }
        EXPECT_EQ(volumes, k.volumes) << k.effect << " " << k.param;
    }
}

TEST(TickEffects, ChannelWithoutPeriodGetsNothing) {
    for (const uint16_t effect : {0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0xA}) {
        Effects f;
        // Period 0 means no note. The fields below give each effect something to act on, so an
        // unchanged channel shows that the effect was skipped and not that it had nothing to do.
        ChannelRecord& c = f.channel(0, effect, 0x21);
        c.volume = 10;
        c.porta_target = 300;
        c.porta_speed = 10;
        c.vib_cmd = 0x44;
        c.arp_note[1] = 20;
        Song.arp_phase = 1;
        // A copy, not a reference, so the values from before the tick survive for the comparison.
        const ChannelRecord before = c;
        run_tick_effects(Song.arp_phase);
        EXPECT_EQ(c.volume, before.volume) << effect;
        EXPECT_EQ(c.period, 0) << effect;
        EXPECT_EQ(c.step_int, before.step_int) << effect;
        EXPECT_EQ(c.step_frac, before.step_frac) << effect;
        EXPECT_EQ(c.vib_pos, before.vib_pos) << effect;
    }
}

TEST(TickEffects, SpeedOneRunsNoEffectsAndSpeedTwoOnePerRow) {
    for (const uint16_t row_speed : {1, 2}) {
        // The plain fixture is used because the speed must come from the song, through effect F on
        // row 0, and not from a value set by hand.
        PlayerFixture f;
        f.build_tables();
        f.instrument(1, test::square_wave(64), 0, 64, 10);
        f.cell(0, 0, 1, {428, 1, 0xF, row_speed});
        for (uint16_t row = 1; row < 64; ++row) f.cell(0, row, 1, {0, 0, 0xA, 0x10});
        Clock.samples_per_tick = 5;
        reset_sequencer();
        // Enough ticks to finish rows 0 to 3 and begin row 4. At speed 2 rows 1, 2 and 3 each have
        // one effect tick that adds 1, so 10 becomes 13. At speed 1 every tick reads a row and the
        // volume stays 10.
        for (int tick = 0; tick < 1 + 4 * row_speed; ++tick) {
            // With one sample left in the countdown, each call ends a tick, instead of one call in
            // every samples_per_tick.
            Clock.sample_countdown = 1;
            timer_routine<NoOutput>();
        }
        EXPECT_EQ(ChannelState[0].volume, row_speed == 1 ? 10 : 13) << row_speed;
    }
}

}  // namespace
