// The four voices: what the per-sample part of the timer routine reads of each channel. The
// voices are the mixer's; the row work reaches them only through the functions here and
// through copy_steps and apply_volume of the channels.
#pragma once

#include <stdint.h>

#include "engine/volume_table.h"
#include "machine/machine.h"
#include "module/format.h"

namespace player {

// What the per-sample part reads of each voice besides its play position and its step, which
// lie apart in VoiceMotion.
struct VoiceSlot {
    uint16_t sample_block;   // DOS segment of the sample and its tail; 0: none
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

// The play positions and the steps of the four voices, each a 16.16 number in one 32-bit word:
// the integer part in the high half (the play position: `position`, index of the next byte to
// mix; the step's `step_int`), the fraction in the low half (`mix_frac`, never reset, not even
// by a note; `step_frac`). A voice's advance is then one 32-bit addition, and the four voices'
// words lie side by side, so that where the machine adds four words at once the four advances
// are one addition. Voice n - 1 is channel n's, as in Voices. Every change is one store of the
// half it changes (a 16-bit store on the DOS build), so that a nested timer entry during the
// tick work sees each half either old or new. Aligned as a vector addition's operand in memory
// must be.
struct alignas(16) VoiceMotion {
    uint32_t play[kChannels];
    uint32_t step[kChannels];

    uint16_t position(uint16_t voice) const { return static_cast<uint16_t>(play[voice] >> 16); }
    uint16_t mix_frac(uint16_t voice) const { return static_cast<uint16_t>(play[voice]); }
    uint16_t step_int(uint16_t voice) const { return static_cast<uint16_t>(step[voice] >> 16); }
    uint16_t step_frac(uint16_t voice) const { return static_cast<uint16_t>(step[voice]); }
    void set_position(uint16_t voice, uint16_t position) {
        play[voice] = uint32_t{position} << 16 | (play[voice] & 0xFFFF);
    }
    void set_mix_frac(uint16_t voice, uint16_t fraction) { play[voice] = (play[voice] & 0xFFFF0000) | fraction; }
    void set_step(uint16_t voice, uint16_t whole, uint16_t fraction) { step[voice] = uint32_t{whole} << 16 | fraction; }
};

// The voice of channel n is Voices[n - 1].
extern VoiceSlot Voices[kChannels];
extern VoiceMotion Motion;

// Every voice as at program start: no sample block, volume row 0, all else 0, its motion too.
void reset_voices();
// Gives the voice its sample block (0: none).
void set_sample_block(VoiceSlot& voice, uint16_t segment);
// Sets the voice's volume row (0..64).
void set_volume_row(VoiceSlot& voice, uint16_t row);

// One voice's share of a sample: the byte at its position through its volume row, in the
// mixer's 32-bit sum's width, so that no addition widens it again.
inline uint32_t voice_level(uint16_t voice) {
    const uint8_t byte = machine::far_read8(Voices[voice].sample_bytes, Motion.position(voice));
    return Voices[voice].levels[byte];
}

// A voice's advance by its step, the fraction's carry going into the position, which wraps at
// 16 bits.
inline void advance_voice(uint16_t voice) { Motion.play[voice] += Motion.step[voice]; }

}  // namespace player
