/*
 * Builds a module directly in the simulated PC's memory instead of reading one. The constructor
 * sets the output rate, clears the patterns and marks the instruments as loopless; cell, orders
 * and instrument then write into the same global tables the player reads. A sequencer that has
 * already been reset must be reset again to take up a new first order. The interrupt helpers run
 * simulated time while watching the PC's interrupt count and the player's sample countdown.
 */
#include "tests/engine/player_fixture.h"

#include <gtest/gtest.h>

#include "src/engine/mixer.h"
#include "src/engine/player.h"
#include "src/intro/intro.h"
#include "src/machine/hardware.h"
#include "src/machine/machine.h"
#include "src/module/module.h"
#include "src/module/player_tables.h"
#include "src/sound/output.h"
#include "src/sound/playback.h"
#include "src/sound/setup_menu.h"

using namespace player;

namespace test {

constexpr uint16_t kTailBytes = 1020;

PlayerFixture::PlayerFixture(uint16_t device, uint16_t timer_divisor, uint16_t patterns, pc::Config config)
    : MachineFixture(std::move(config)) {
    PlayerConfig.device = device;
    PlayerConfig.timer_divisor = timer_divisor;
    PlayerConfig.master_volume = 64;
    player::reset_player();
    reset_module();
    player::Playback = {static_cast<uint16_t>(hw::kPitHz / timer_divisor), 64};
    machine::dos_resize_block(machine::dos_prefix_segment(), program_paragraphs());
    // A pattern is 64 rows of 16 bytes, which is 1024 bytes or 64 paragraphs. The byte count of
    // the fill below is 16 bits wide, so patterns can be at most 63.
    const machine::DosResult block = machine::dos_allocate(static_cast<uint16_t>(patterns * 64 + 1));
    EXPECT_TRUE(block.ok);
    PatternMemory = block.value;
    machine::fill_far({PatternMemory, 0}, 0, static_cast<uint16_t>(patterns * kPatternBytes));
    ModuleHeader.song_length = 1;
    for (uint8_t& entry : ModuleHeader.orders) entry = 0;
    for (uint16_t i = 0; i < kInstruments; ++i) InstrumentTables.loop_end[i] = kNoLoop;
}

void PlayerFixture::cell(uint16_t pattern, uint16_t row, uint16_t channel, PatternCell content) {
    // Channels count from 1 here: pattern 2, row 10, channel 3 lies at 2048 + 160 + 8 = 2216.
    const uint16_t at = static_cast<uint16_t>(pattern * kPatternBytes + row * 16 + (channel - 1) * 4);
    machine::copy_to_far({PatternMemory, at}, encode_cell(content).bytes, kCellBytes);
}

void PlayerFixture::orders(const std::vector<uint8_t>& entries) {
    ModuleHeader.song_length = static_cast<uint8_t>(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) ModuleHeader.orders[i] = entries[i];
}

uint16_t PlayerFixture::instrument(uint16_t number, const std::vector<uint8_t>& bytes, uint16_t loop_start,
                                   uint16_t loop_length, uint16_t volume) {
    const uint16_t length = static_cast<uint16_t>(bytes.size());
    // The division drops up to 15 bytes, but 67 paragraphs are 1072 bytes, so at least 1057 remain
    // behind the sample for the tail's 1020.
    const machine::DosResult block = machine::dos_allocate(static_cast<uint16_t>(length / 16 + 67));
    EXPECT_TRUE(block.ok);
    const uint16_t segment = block.value;
    machine::copy_to_far({segment, 0}, bytes.data(), length);
    const uint16_t loop_end = static_cast<uint16_t>(loop_start + loop_length);
    const bool looped = loop_length != 0 && loop_end > 2;
    // A loop is continued from loop_end on, over whatever sample bytes followed it: with start 100
    // and length 300, offsets 400 and 700 both get byte 100. Without a loop the last byte is
    // repeated, so bytes must not be empty.
    for (uint16_t j = 0; j < kTailBytes; ++j) {
        const uint8_t byte = looped ? machine::far_read8({segment, static_cast<uint16_t>(loop_start + j % loop_length)})
                                    : bytes.back();
        machine::far_write8({segment, static_cast<uint16_t>((looped ? loop_end : length) + j)}, byte);
    }
    const uint16_t i = static_cast<uint16_t>(number - 1);
    InstrumentTables.sample_block[i] = segment;
    InstrumentTables.sample_length[i] = length;
    InstrumentTables.default_volume[i] = volume;
    InstrumentTables.loop_length[i] = looped ? loop_length : 0;
    InstrumentTables.loop_end[i] = looped ? loop_end : kNoLoop;
    return segment;
}

void PlayerFixture::build_tables() { build_player_tables(Playback.output_rate); }

void PlayerFixture::start() {
    configure_output();
    start_playback();
}

void PlayerFixture::next_interrupt() {
    const uint64_t before = pc.timer_interrupts();
    while (pc.timer_interrupts() == before) pc.spend(pc::kPitClock);
}

void PlayerFixture::interrupts(uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) next_interrupt();
}

// At a countdown of 1 the next interrupt does the tick work, so a call made in that state serves
// just one interrupt.
void PlayerFixture::next_tick() {
    while (Clock.sample_countdown != 1) next_interrupt();
    next_interrupt();
}

std::vector<uint8_t> square_wave(uint16_t length, int8_t level) {
    std::vector<uint8_t> bytes(length);
    for (uint16_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i < length / 2 ? level : -level);
    return bytes;
}

}  // namespace test
