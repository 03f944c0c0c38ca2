// The front half of the timer routine: mixes one output sample from the four voices, hands it
// to the device's output steps, and every `samples_per_tick` samples runs the tick work.
#pragma once

#include <stdint.h>

#include "engine/sequencer.h"
#include "engine/volume_table.h"
#include "machine/machine.h"

// What the per-sample part reads of one voice; the tick work and the sequencer maintain it.
struct VoiceSlot {
    uint16_t sample_block;   // DOS segment of the sample and its tail; 0: none
    uint16_t position;       // index of the next byte to mix
    uint16_t step_frac;      // the 16.16 step added per output sample (a copy of the channel's)
    uint16_t step_int;
    uint16_t volume_row;     // 0..64
    uint16_t sample_length;  // bytes
    uint16_t loop_length;    // bytes
    uint16_t loop_end;       // loop start + loop length; kNoLoop: no loop
    // The VolumeTable row the mixer reads, chosen whenever the volume row or the sample block
    // changes so that a sample costs one load for it: the volume row's with a sample block,
    // row 0 without one, which is 128 for every byte, so the byte read from segment 0 never
    // sounds.
    const uint8_t* levels;
    // The sample block as the per-sample read takes it, set with it.
    machine::FarBlock sample_bytes;
};

// The voice of channel n is Voices[n - 1].
extern VoiceSlot Voices[kChannels];
extern uint16_t samples_per_tick;
extern uint16_t sample_countdown;
// Set while a tick's row or effect work runs with interrupts enabled. The work is meant to end
// within one tick; should it ever not, the nested entry that runs out of samples skips that
// tick rather than start a second tick work inside the first.
extern bool tick_work_running;

// Gives the voice its sample block (0: none).
void set_sample_block(VoiceSlot& voice, uint16_t segment);
// Sets the voice's volume row (0..64).
void set_volume_row(VoiceSlot& voice, uint16_t row);
// Sample ends and loops, the arpeggio phase, then the row or the tick effects, with
// interrupts enabled from the row work on.
void run_tick_work();

// One voice's share of a sample: the byte at its position through its volume row; then the
// position moves on by the step, the fraction's carry going into the integer part.
inline uint16_t mix_voice(VoiceSlot& voice, uint16_t& mix_frac) {
    const uint8_t byte = machine::far_read8(voice.sample_bytes, voice.position);
    const uint8_t level = voice.levels[byte];
    const uint16_t frac = static_cast<uint16_t>(mix_frac + voice.step_frac);
    const uint16_t carry = frac < mix_frac;
    mix_frac = frac;
    voice.position = static_cast<uint16_t>(voice.position + voice.step_int + carry);
    return level;
}

// One output sample for the device whose steps are `Steps`: the mixer takes channels 1, 4, 2,
// 3; a stereo device gets the pair (1, 4) the moment it is summed and the pair (2, 3) after.
// One instantiation per route, so the per-sample part tests nothing.
template <class Steps>
inline void mix_sample() {
    uint16_t sum = mix_voice(Voices[0], ChannelState[0].mix_frac);
    sum = static_cast<uint16_t>(sum + mix_voice(Voices[3], ChannelState[3].mix_frac));
    if constexpr (Steps::kStereo) {
        Steps::first_pair_step(sum);
        sum = 0;
    }
    sum = static_cast<uint16_t>(sum + mix_voice(Voices[1], ChannelState[1].mix_frac));
    sum = static_cast<uint16_t>(sum + mix_voice(Voices[2], ChannelState[2].mix_frac));
    Steps::sample_step(sum);
}

// The timer routine: one sample, then the tick work when the tick is over.
template <class Steps>
void timer_routine() {
    mix_sample<Steps>();
    if (--sample_countdown != 0) return;
    run_tick_work();
}
