// The ticks of a row after its first: the continuous part of each channel's effect.
#pragma once

#include <stdint.h>

namespace player {

constexpr uint16_t kVibratoSteps = 32;

// The positive half of a sine, 255 x sin(pi x i / 32) rounded.
extern const uint8_t VibratoTable[kVibratoSteps];

// Arpeggio (at note arp_note[arp_phase]), slides, tone portamento, vibrato and volume slides
// for channels 1 to 4, then copy_steps.
void run_tick_effects(uint16_t arp_phase);

}  // namespace player
