// One fuzz input for the module player: the first byte picks the menu's device (low three bits)
// and replay rate (the rest, modulo the eleven rates), the other bytes are "dd-zyk.zyk". The
// input is loaded in a fresh virtual PC and played for a few simulated seconds of timer
// interrupts. Shared by the libFuzzer harness and the regression test that replays its finds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

constexpr double kModulePlaySeconds = 2.0;

// Empty when the input played and left the machine as it should; otherwise what went wrong.
std::string play_module_input(const uint8_t* data, size_t size, double seconds = kModulePlaySeconds);

// The first byte of an input that selects this device (1..8) and this rate (0..10, in the
// menu's order).
uint8_t module_input_choice(uint8_t device, uint8_t rate_index);

}  // namespace fuzz
