// A virtual PC with a tiny module built in code: patterns and samples in DOS blocks, the
// header and instrument tables set directly, and helpers to run one row, one tick or one
// timer interrupt.
#pragma once

#include <cstdint>
#include <vector>

#include "src/module/format.h"
#include "tests/support/machine_fixture.h"

namespace test {

using ::PatternCell;

struct PlayerFixture : MachineFixture {
    // A module with `patterns` empty patterns, song length 1, order entry 0 = pattern 0; the
    // player has the settings start_playback would give it, and is otherwise as at program start.
    explicit PlayerFixture(uint16_t device = 1, uint16_t timer_divisor = 75, uint16_t patterns = 1,
                           pc::Config config = {});

    // channel 1..4
    void cell(uint16_t pattern, uint16_t row, uint16_t channel, PatternCell content);
    void orders(const std::vector<uint8_t>& entries);
    // Instrument 1..31 with these bytes, its loop in bytes (loop_length 0: none), its volume;
    // the tail is written as the module reader writes it. Returns the block's segment.
    uint16_t instrument(uint16_t number, const std::vector<uint8_t>& bytes, uint16_t loop_start = 0,
                        uint16_t loop_length = 0, uint16_t volume = 64);
    // The player tables for the fixture's divisor, without starting playback.
    void build_tables();
    // configure_output and start_playback.
    void start();
    // Lets simulated time pass until the intro's timer routine has served one more interrupt.
    void next_interrupt();
    void interrupts(uint32_t count);
    // Runs the installed timer routine's entries until one ends with tick work.
    void next_tick();
};

// A square wave of `length` bytes: the first half +level, the second half -level.
std::vector<uint8_t> square_wave(uint16_t length, int8_t level = 100);

}  // namespace test
