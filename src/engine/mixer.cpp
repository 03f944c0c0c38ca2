#include "engine/mixer.h"

#include "engine/tick_effects.h"
#include "module/module.h"

// At program start no voice has a sample block and every volume row is 0.
constexpr VoiceSlot kSilentVoice = {0, 0, 0, 0, 0, 0, 0, 0, VolumeTable.row[0], machine::far_block(0)};
VoiceSlot Voices[kChannels] = {kSilentVoice, kSilentVoice, kSilentVoice, kSilentVoice};
uint16_t samples_per_tick = 0;
uint16_t sample_countdown = 0;
bool tick_work_running = false;

namespace {

// The mixer moves a voice on every sample but brings it back inside its sample only here, once
// per tick: the tail behind every sample covers what it reads past the end in between.
void keep_inside_sample(uint16_t channel_index) {
    VoiceSlot& voice = Voices[channel_index];
    // A loop of length 0 could never bring the position back below its end: it counts as none.
    if (voice.loop_end != kNoLoop && voice.loop_length != 0) {
        while (voice.position >= voice.loop_end) {
            voice.position = static_cast<uint16_t>(voice.position - voice.loop_length);
        }
    } else if (voice.position > voice.sample_length) {
        // Off the end of a sample without a loop: the voice holds the byte it is on, which the
        // tail makes a copy of the last one, so it stops without a click.
        ChannelRecord& channel = ChannelState[channel_index];
        channel.step_frac = 0;
        channel.step_int = 0;
        channel.period = 0;
    }
}

}  // namespace

void set_sample_block(VoiceSlot& voice, uint16_t segment) {
    voice.sample_block = segment;
    voice.sample_bytes = machine::far_block(segment);
    voice.levels = VolumeTable.row[segment != 0 ? voice.volume_row : 0];
}

void set_volume_row(VoiceSlot& voice, uint16_t row) {
    voice.volume_row = row;
    voice.levels = VolumeTable.row[voice.sample_block != 0 ? row : 0];
}

void run_tick_work() {
    sample_countdown = samples_per_tick;
    if (tick_work_running) return;
    for (uint16_t c = 0; c < kChannels; ++c) keep_inside_sample(c);
    arp_phase = arp_phase == 2 ? 0 : static_cast<uint16_t>(arp_phase + 1);
    tick_work_running = true;
    machine::enable_interrupts();
    if (--tick_countdown == 0) {
        run_row();
    } else {
        run_tick_effects();
    }
    tick_work_running = false;
}
