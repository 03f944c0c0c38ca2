// Module files at the edges of what the format can say, played through the fuzz harness's own
// run: each must play for its seconds without leaving its memory, breaking a player invariant
// or keeping anything of the machine. And the mends those edges needed, one row at a time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fuzz/module_input.h"
#include "src/engine/mixer.h"
#include "src/engine/player.h"
#include "src/engine/sequencer.h"
#include "src/module/module.h"
#include "src/sound/playback.h"
#include "tests/engine/player_fixture.h"
#include "tests/hardening/hostile_module.h"

using namespace player;

namespace {

using test::Cell;
using test::ModuleBuilder;

// These indexes follow the order of the rate question in the set-up menu, counted from 0: 4000 Hz
// is the first choice, 16000 the fourth and 62799 the eleventh, after 44100.
constexpr uint8_t kRate4000 = 0;
constexpr uint8_t kRate16000 = 3;
constexpr uint8_t kRate62799 = 10;

// Cells count instruments from 1, so these are instruments 1 to 3: one long, one short and one
// looped. Several cases start the long one and then name a shorter one. Instrument 4 is left
// without data for the cases that switch to an empty one.
ModuleBuilder long_and_short() {
    ModuleBuilder m;
    m.instruments[0] = test::instrument(test::ramp(20000));
    m.instruments[1] = test::instrument(test::ramp(64));
    m.instruments[2] = test::looped(test::ramp(256), 32, 32);  // words: bytes 64..127
    return m;
}

struct HostileCase {
    const char* name;
    ModuleBuilder module;
    std::vector<Cell> cells;
    // Device and rate index are packed into the input's first byte, ahead of the module's own
    // bytes.
    uint8_t device;
    uint8_t rate_index;
};

// Each cell reads pattern, row, channel, period, instrument, effect, parameter. A period of 0
// means no note, so {0, 2, 1, 0, 2, 0, 0} changes channel 1 to instrument 2 in row 2 while the
// voice plays on. Period 113 is the format's usual top note, and 4095 is the largest value a
// cell's twelve bits hold.
std::vector<HostileCase> hostile_cases() {
    ModuleBuilder two_patterns = long_and_short();
    two_patterns.song_length = 2;
    two_patterns.orders[1] = 1;
    ModuleBuilder no_song = long_and_short();
    no_song.song_length = 0;
    ModuleBuilder unplayed_far_pattern = long_and_short();
    unplayed_far_pattern.orders[100] = 200;  // beyond the song, beyond 64 patterns
    // Loop start and length are in words here too: a start of 60 is byte 120 and a start of 80 is
    // byte 160, both past the end of a 100-byte sample.
    ModuleBuilder odd_loops;
    odd_loops.instruments[0] = test::looped(test::ramp(100), 60, 0);   // loop length 0
    odd_loops.instruments[1] = test::looped(test::ramp(100), 80, 40);  // loop beyond the end
    odd_loops.instruments[2] = test::looped(test::ramp(2), 0, 1);      // a one-word sample
    odd_loops.instruments[3] = test::instrument({}, 200);              // empty, volume above 64
    // Effect 9 counts in 256-byte steps: parameter 0x01 lands exactly on the end of the 256-byte
    // instrument 3, and 0xFF asks for byte 65280, beyond even the 20000-byte one.
    return {
        {"instrument without a note on a shorter sample", long_and_short(),
         {{0, 0, 1, 113, 1, 0, 0}, {0, 2, 1, 0, 2, 0, 0}, {0, 4, 2, 113, 1, 0, 0}, {0, 6, 2, 0, 3, 0, 0}},
         1, kRate16000},
        {"instrument without a note on an empty instrument", long_and_short(),
         {{0, 0, 1, 113, 1, 0, 0}, {0, 2, 1, 0, 4, 0, 0}}, 5, kRate16000},
        {"arpeggio past the top note", long_and_short(),
         {{0, 0, 1, 113, 3, 0, 0xFF}, {0, 0, 2, 4095, 3, 0, 0xFF}, {0, 0, 3, 1, 3, 0, 0xFF}}, 7, kRate62799},
        {"periods outside the table with slides, portamento and vibrato", long_and_short(),
         {{0, 0, 1, 4095, 3, 2, 0xFF}, {0, 0, 2, 1, 3, 1, 0xFF}, {0, 0, 3, 4095, 3, 4, 0xFF}, {0, 0, 4, 110, 3, 6, 0xFF},
          {0, 1, 1, 1, 0, 3, 0xFF}, {0, 1, 2, 4095, 0, 3, 0x01}, {0, 1, 3, 0, 0, 5, 0xF0}, {0, 1, 4, 4000, 0, 0, 0}},
         4, kRate62799},
        {"the slowest tempo at the highest note", long_and_short(),
         {{0, 0, 1, 111, 1, 0xF, 32}, {0, 0, 2, 111, 3, 0, 0}, {0, 0, 3, 111, 2, 0, 0}, {0, 0, 4, 113, 3, 1, 0xFF}},
         6, kRate62799},
        {"the slowest tempo at the lowest rate", long_and_short(),
         {{0, 0, 1, 111, 1, 0xF, 32}, {0, 0, 2, 111, 3, 0, 0}}, 2, kRate4000},
        {"sample offset beyond short samples", long_and_short(),
         {{0, 0, 1, 113, 2, 9, 0xFF}, {0, 0, 2, 113, 3, 9, 0x01}, {0, 1, 1, 0, 0, 9, 0x10}, {0, 1, 2, 0, 1, 9, 0xFF}},
         1, kRate62799},
        {"song length 0", no_song, {{0, 0, 1, 113, 1, 0xB, 0x7F}, {0, 1, 2, 113, 3, 0xD, 0x40}}, 3, kRate16000},
        {"jumps and breaks beyond the song and the pattern", two_patterns,
         {{0, 0, 1, 113, 1, 0xB, 0xFF}, {0, 0, 2, 0, 0, 0xD, 0xFF}, {1, 0, 1, 0, 0, 0xD, 0x3F}, {1, 63, 2, 0, 0, 0xB, 1}},
         1, kRate16000},
        {"an unplayed pattern number beyond the patterns", unplayed_far_pattern, {{0, 0, 1, 113, 1, 0, 0}}, 1, kRate16000},
        {"instrument numbers above 31 and loops the reader had to mend", odd_loops,
         {{0, 0, 1, 113, 0xFF, 0, 0}, {0, 0, 2, 113, 1, 0, 0}, {0, 0, 3, 113, 2, 0xF, 1}, {0, 0, 4, 113, 3, 0, 0},
          {0, 1, 1, 113, 4, 0xA, 0xF0}},
         8, kRate62799},
    };
}

TEST(HostileModules, PlayWithinTheirMemoryAndGiveTheMachineBack) {
    for (const HostileCase& c : hostile_cases()) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> input = test::module_with_cells(c.module, c.cells);
        // The choice byte has to go in front after the module is built, because the harness reads
        // it first and takes the rest as the file.
        input.insert(input.begin(), fuzz::module_input_choice(c.device, c.rate_index));
        EXPECT_EQ(fuzz::play_module_input(input.data(), input.size()), "");
    }
}

TEST(HostileModules, FileCutShortAnywherePlaysWhatItHas) {
    std::vector<uint8_t> whole = test::module_with_cells(long_and_short(), {{0, 0, 1, 113, 1, 0, 0}, {0, 1, 2, 113, 3, 0, 0}});
    whole.insert(whole.begin(), fuzz::module_input_choice(1, kRate16000));
    // The cuts count the choice byte, so the file itself is one byte shorter. A cut of 1 leaves no
    // file at all, 1081 ends just before the four-byte tag at 1080, 1085 holds the header alone,
    // 2108 lacks the last byte of the first 1024-byte pattern, and 2200 ends beyond that pattern.
    for (const size_t cut : {size_t{1}, size_t{500}, size_t{1081}, size_t{1085}, size_t{2108}, size_t{2200}, whole.size() - 1}) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(fuzz::play_module_input(whole.data(), cut), "");
    }
}

// A voice that switches to a shorter instrument without a note: where it plays on.
struct SwitchCase {
    const char* name;
    uint16_t instrument;
    uint16_t position_before;
    uint16_t position_after;
};

// A position inside the new sample is kept, even past its loop: 200 stays 200 in the 256-byte
// instrument 3. One beyond the sample goes to the loop end, 64 + 64 = 128, or without a loop to
// the length, so 5000 becomes 64 for instrument 2 and 0 for the empty instrument 4.
TEST(InstrumentWithoutNote, APositionBeyondTheNewSampleGoesToItsEnd) {
    const std::vector<SwitchCase> cases = {
        {"beyond a short sample", 2, 5000, 64},
        {"inside a short sample", 2, 30, 30},
        {"at the end of a short sample", 2, 64, 64},
        {"beyond a looped sample: its loop end", 3, 5000, 128},
        {"inside a looped sample past its loop", 3, 200, 200},
        {"an instrument without sample data", 4, 5000, 0},
    };
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::PlayerFixture p;
        p.build_tables();
        // Fifty ticks a second is the format's usual default tempo.
        Clock.samples_per_tick = static_cast<uint16_t>(Playback.output_rate / 50);
        reset_sequencer();
        p.instrument(1, std::vector<uint8_t>(20000, 1));
        p.instrument(2, std::vector<uint8_t>(64, 2));
        // The fixture takes the loop in bytes, unlike test::looped, which takes words.
        p.instrument(3, std::vector<uint8_t>(256, 3), 64, 64);
        p.cell(0, 0, 1, {428, 1, 0, 0});
        p.cell(0, 1, 1, {0, c.instrument, 0, 0});
        run_row();
        // The first row has started instrument 1. Setting the position by hand stands in for the
        // playing between the rows, so the second row alone decides where the voice goes on.
        Motion.set_position(0, c.position_before);
        run_row();
        EXPECT_EQ(Motion.position(0), c.position_after);
        EXPECT_EQ(Voices[0].sample_block, InstrumentTables.sample_block[c.instrument - 1]);
    }
}

}  // namespace
