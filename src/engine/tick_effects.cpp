/*
 * On the ticks between rows, changes each channel's pitch or volume according to the effect and
 * parameter its row left in ChannelState. Slides and tone portamento move the stored period, so
 * their changes add up; arpeggio and vibrato change the step but keep the period as their base.
 * New steps reach the voices at the end through copy_steps, volume changes at once.
 */
#include "engine/tick_effects.h"

#include "engine/channel.h"
#include "module/format.h"

namespace player {

const uint8_t VibratoTable[kVibratoSteps] = {
    0,   25,  50,  74,  98,  120, 142, 162, 180, 197, 212, 225, 236, 244, 250, 254,
    255, 254, 250, 244, 236, 225, 212, 197, 180, 162, 142, 120, 98,  74,  50,  25,
};

namespace {

// A slide or vibrato reaches the notes of the period table and no further.
constexpr int16_t kSmallestPeriod = static_cast<int16_t>(PeriodTable[kNotes - 1]);  // the highest note, 113
constexpr int16_t kLargestPeriod = static_cast<int16_t>(PeriodTable[0]);            // the lowest, 856
constexpr int16_t kMaxVolume = 64;
constexpr uint16_t kHighestNote = kNotes - 1;

int16_t clamped_period(int16_t period) {
    if (period > kLargestPeriod) return kLargestPeriod;
    if (period < kSmallestPeriod) return kSmallestPeriod;
    return period;
}

void volume_slide(uint16_t channel_index) {
    ChannelRecord& channel = ChannelState[channel_index];
    // The high nibble raises and the low nibble lowers, so with both set the difference counts:
    // 0x52 adds 3 a tick, and volume 62 stops at 64.
    int16_t volume = static_cast<int16_t>(channel.volume - (channel.param & 0x0F) + (channel.param >> 4));
    if (volume < 0) volume = 0;
    if (volume > kMaxVolume) volume = kMaxVolume;
    channel.volume = static_cast<uint16_t>(volume);
    apply_volume(channel_index);
}

void slide_up(ChannelRecord& channel) {
    // Signed, because a large parameter can pass zero: 120 - 255 = -135 must compare as below 113,
    // not wrap to a huge period.
    int16_t period = static_cast<int16_t>(channel.period - channel.param);
    if (period < kSmallestPeriod) period = kSmallestPeriod;
    channel.period = static_cast<uint16_t>(period);
    set_step(channel, channel.period);
}

void slide_down(ChannelRecord& channel) {
    uint16_t period = static_cast<uint16_t>(channel.period + channel.param);
    if (period > uint16_t(kLargestPeriod)) period = kLargestPeriod;
    channel.period = period;
    set_step(channel, period);
}

// Moves the period towards the target by porta_speed, never past it.
void tone_portamento(ChannelRecord& channel) {
    const int16_t target = static_cast<int16_t>(channel.porta_target);
    const int16_t period = static_cast<int16_t>(channel.period);
    const int16_t speed = static_cast<int16_t>(channel.porta_speed);
    if (target == period) return;
    int16_t next;
    if (target > period) {
        next = static_cast<int16_t>(period + speed);
        if (target <= next) next = target;
    } else {
        // With period 428, target 404 and speed 10 the ticks give 418, 408 and then 404, since 398
        // would be past the target.
        next = static_cast<int16_t>(period - speed);
        if (target >= next) next = target;
    }
    channel.period = static_cast<uint16_t>(next);
    set_step(channel, channel.period);
}

// Notes past the top of PeriodTable (a nibble added to a high note) play the top note.
void arpeggio(ChannelRecord& channel, uint16_t arp_phase) {
    if (channel.step_int == 0 && channel.step_frac == 0) return;
    // For period 428 (note 12) and parameter 0x47 the three phases play notes 12, 16 and 19,
    // periods 428, 339 and 285.
    uint16_t note = channel.arp_note[arp_phase];
    if (note > kHighestNote) note = kHighestNote;
    set_step(channel, PeriodTable[note]);
}

void vibrato(ChannelRecord& channel) {
    const uint16_t vibrato_speed = channel.vib_cmd >> 4 & 0x0F;
    const uint16_t depth = channel.vib_cmd & 0x0F;
    // The position wraps at 256, one full cycle. Command 0x48 advances it by 16 a tick, so a cycle
    // takes 16 ticks; the first lands on table entry 4, and 98 x 8 / 128 = 6 turns period 428 into
    // 422.
    const uint8_t position = static_cast<uint8_t>(channel.vib_pos + 4 * vibrato_speed);
    channel.vib_pos = static_cast<uint16_t>((channel.vib_pos & 0xFF00) | position);
    int16_t delta = static_cast<int16_t>(VibratoTable[(position >> 2) & (kVibratoSteps - 1)] * depth / 128);
    // The first half of the cycle lowers the period: the pitch goes up first.
    if ((position & 0x80) == 0) delta = static_cast<int16_t>(-delta);
    set_step(channel, static_cast<uint16_t>(clamped_period(static_cast<int16_t>(channel.period + delta))));
}

void channel_tick(uint16_t channel_index, uint16_t arp_phase) {
    ChannelRecord& channel = ChannelState[channel_index];
    // Without this test a slide up from period 0 would clamp to 113 and set a stopped channel
    // moving again.
    if (channel.period == 0) return;
    switch (channel.effect) {
    case kVolumeSlide:
        volume_slide(channel_index);
        break;
    // The parameter belongs to the volume slide here; the portamento goes on with the speed and
    // target kept from earlier rows.
    case kPortamentoAndVolumeSlide:
        volume_slide(channel_index);
        tone_portamento(channel);
        break;
    case kSlideUp:
        slide_up(channel);
        break;
    case kSlideDown:
        slide_down(channel);
        break;
    case kTonePortamento:
        tone_portamento(channel);
        break;
    case kArpeggio:
        if (channel.param != 0) arpeggio(channel, arp_phase);
        break;
    case kVibrato:
        vibrato(channel);
        break;
    case kVibratoAndVolumeSlide:
        vibrato(channel);
        volume_slide(channel_index);
        break;
    default:
        break;
    }
}

}  // namespace

void run_tick_effects(uint16_t arp_phase) {
    for (uint16_t c = 0; c < kChannels; ++c) channel_tick(c, arp_phase);
    copy_steps();
}

}  // namespace player
