// The row sequencer: walks the order list and the patterns, one row every `speed` ticks, and
// turns cells into notes, instruments, volumes and the row-time part of the effects.
#pragma once

#include <stdint.h>

constexpr uint16_t kChannels = 4;
constexpr uint16_t kRowsPerPattern = 64;
constexpr uint16_t kRowBytes = 16;
constexpr uint16_t kCellBytes = 4;

// Effect numbers of a pattern cell, as the row and the tick work read them; 7, 8 and E have no
// effect in this player.
enum Effect : uint16_t {
    kArpeggio = 0x0,
    kSlideUp = 0x1,
    kSlideDown = 0x2,
    kTonePortamento = 0x3,
    kVibrato = 0x4,
    kPortamentoAndVolumeSlide = 0x5,
    kVibratoAndVolumeSlide = 0x6,
    kSampleOffset = 0x9,
    kVolumeSlide = 0xA,
    kPositionJump = 0xB,
    kSetVolume = 0xC,
    kPatternBreak = 0xD,
    kSetSpeed = 0xF,
};

// One channel's state, fourteen words. Owned here; only `mix_frac` belongs to the mixer.
struct ChannelRecord {
    uint16_t mix_frac;      // fraction of the voice's play position; never reset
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
static_assert(sizeof(ChannelRecord) == 28, "fourteen words");

// Channel n (1..4) is ChannelState[n - 1], the n-th cell of every row.
extern ChannelRecord ChannelState[kChannels];

extern uint16_t order_pos;       // order entry whose pattern comes next
extern uint16_t row_in_pattern;  // row after the one last read; 64: the pattern is finished
extern uint16_t row_ptr;         // offset in PatternMemory of the next row
extern uint16_t break_row;       // row at which the next pattern starts
extern uint16_t speed;           // ticks per row
extern uint16_t tick_countdown;  // ticks left until the next row
extern uint16_t arp_phase;       // 0, 1, 2: which arp_note the tick effects use

// The state in which playback starts: both countdowns at 1, so the first timer interrupt
// reads row 0 of the pattern of order entry 0. Channels, arp_phase and the voices' positions,
// volume rows and loops are left as they are.
void reset_sequencer();
// The tick that starts a row. Ends with copy_steps.
void run_row();
// Hands every channel's step to its voice.
void copy_steps();
// volume_row of the channel's voice from its volume and the master volume.
void apply_volume(uint16_t channel_index);
// step_int and step_frac of the channel from StepTable[period].
void set_step(ChannelRecord& channel, uint16_t period);
