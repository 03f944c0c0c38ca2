// The four channel records: what the row work and the tick effects keep of each channel of the
// song, and the operations that hand a channel's step and volume to its voice.
#pragma once

#include <stdint.h>

#include "module/format.h"

namespace player {

// One channel's state, thirteen words, written by the row work and the tick effects. The
// fraction of the voice's play position is the voice's own (VoiceMotion's `mix_frac`).
struct ChannelRecord {
    uint16_t effect;        // 0..15, of the current row
    uint16_t param;         // 0..255, of the current row
    uint16_t step_frac;     // the channel's 16.16 step: always a StepTable entry or 0
    uint16_t step_int;
    uint16_t period;        // 0: stopped (never started, or ran off a sample without a loop)
    uint16_t porta_speed;
    uint16_t porta_target;
    uint16_t arp_note[3];   // note of `period`, plus the high nibble, plus the low nibble
    uint16_t vib_pos;       // the low byte is the position
    uint16_t vib_cmd;       // speed in the high nibble, depth in the low nibble
    uint16_t volume;        // 0..64
};
static_assert(sizeof(ChannelRecord) == 26, "thirteen words");

// Channel n (1..4) is ChannelState[n - 1], the n-th cell of every row.
extern ChannelRecord ChannelState[kChannels];

// Every channel as at program start: all 0.
void reset_channels();
// step_int and step_frac of the channel from StepTable[period].
void set_step(ChannelRecord& channel, uint16_t period);
// The channel ran off the end of a sample without a loop: no step and no period, so the tick
// effects leave it alone until a new note starts it.
void stop_channel(uint16_t channel_index);
// volume_row of the channel's voice from its volume and the master volume.
void apply_volume(uint16_t channel_index);
// Hands every channel's step to its voice.
void copy_steps();

}  // namespace player
