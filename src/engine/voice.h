// The four voices: what the per-sample part of the timer routine reads of each channel. The
// voices are the mixer's; the row work reaches them only through the functions here and
// through copy_steps and apply_volume of the channels.
#pragma once

#include <stdint.h>

#include "engine/volume_table.h"
#include "machine/machine.h"
#include "module/format.h"

namespace player {

// The play position is a 16.16 number: `mix_frac` below `position`, as is the step: `step_frac`
// below `step_int`. Each pair lies low word first, the order of a 32-bit number in memory, so
// that the mixer's advance is one 32-bit addition where the compiler can make it one (the DOS
// build's timer routine needs that to fit its instruction budget).
struct VoiceSlot {
    uint16_t sample_block;   // DOS segment of the sample and its tail; 0: none
    uint16_t mix_frac;       // fraction of the play position; never reset, not even by a note
    uint16_t position;       // index of the next byte to mix
    uint16_t step_frac;      // the 16.16 step added per output sample (a copy of the channel's)
    uint16_t step_int;
    uint16_t volume_row;     // 0..64
    uint16_t sample_length;  // bytes
    uint16_t loop_length;    // bytes
    uint16_t loop_end;       // loop start + loop length; kNoLoop: no loop
    // The VolumeTable row the mixer reads, chosen whenever the volume row or the sample block
    // changes so that a sample costs one load for it: the volume row's with a sample block,
    // row 0 without one, which is 128 for every byte, so the byte read from machine::kNoBlock
    // never sounds.
    const uint8_t* levels;
    // The sample block as the per-sample read takes it, set with it; machine::kNoBlock without
    // one.
    machine::FarBlock sample_bytes;
};

// The voice of channel n is Voices[n - 1].
extern VoiceSlot Voices[kChannels];

// Every voice as at program start: no sample block, volume row 0, all else 0.
void reset_voices();
// Gives the voice its sample block (0: none).
void set_sample_block(VoiceSlot& voice, uint16_t segment);
// Sets the voice's volume row (0..64).
void set_volume_row(VoiceSlot& voice, uint16_t row);

// One voice's share of a sample: the byte at its position through its volume row; then the
// position moves on by the step, the fraction's carry going into the integer part, which wraps
// at 16 bits.
inline uint16_t mix_voice(VoiceSlot& voice) {
    const uint8_t byte = machine::far_read8(voice.sample_bytes, voice.position);
    const uint8_t level = voice.levels[byte];
    const uint32_t at = uint32_t{voice.position} << 16 | voice.mix_frac;
    const uint32_t next = at + (uint32_t{voice.step_int} << 16 | voice.step_frac);
    voice.mix_frac = static_cast<uint16_t>(next);
    voice.position = static_cast<uint16_t>(next >> 16);
    return level;
}

}  // namespace player
