/*
 * Holds the channel records and passes a volume to its voice at once, but steps only when
 * copy_steps runs.
 */
#include "engine/channel.h"

#include "engine/playback_settings.h"
#include "engine/voice.h"
#include "module/player_tables.h"

namespace player {

ChannelRecord ChannelState[kChannels];

void reset_channels() {
    for (ChannelRecord& channel : ChannelState) channel = ChannelRecord{};
}

void set_step(ChannelRecord& channel, uint16_t period) {
    channel.step_int = StepTable.step_int[period];
    channel.step_frac = StepTable.step_frac[period];
}

// Clears the record only; the voice's own step stands until copy_steps.
void stop_channel(uint16_t channel_index) {
    ChannelRecord& channel = ChannelState[channel_index];
    channel.step_frac = 0;
    channel.step_int = 0;
    channel.period = 0;
}

void apply_volume(uint16_t channel_index) {
    // Only the low bytes count, so the product fits 16 bits: volume 48 at master volume 32 gives
    // 1536 / 64 = row 24.
    const uint16_t product = static_cast<uint16_t>((ChannelState[channel_index].volume & 0xFF) *
                                                   (Playback.master_volume & 0xFF));
    set_volume_row(Voices[channel_index], static_cast<uint16_t>(product / 64));
}

void copy_steps() {
    for (uint16_t c = 0; c < kChannels; ++c) {
        Motion.set_step(c, ChannelState[c].step_int, ChannelState[c].step_frac);
    }
}

}  // namespace player
