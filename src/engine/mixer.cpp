#include "engine/mixer.h"

#include "engine/sequencer.h"
#include "machine/machine.h"
#include "module/module.h"

namespace player {

namespace {

// The mixer moves a voice on every sample but brings it back inside its sample only here, once
// per tick: the tail behind every sample covers what it reads past the end in between.
void keep_inside_sample(uint16_t channel_index) {
    VoiceSlot& voice = Voices[channel_index];
    // A loop of length 0 could never bring the position back below its end: it counts as none.
    if (voice.loop_end != kNoLoop && voice.loop_length != 0) {
        while (Motion.position(channel_index) >= voice.loop_end) {
            Motion.set_position(channel_index, static_cast<uint16_t>(Motion.position(channel_index) - voice.loop_length));
        }
    } else if (Motion.position(channel_index) > voice.sample_length) {
        // Off the end of a sample without a loop: the voice holds the byte it is on, which the
        // tail makes a copy of the last one, so it stops without a click.
        stop_channel(channel_index);
    }
}

}  // namespace

void run_tick_work() {
    Clock.sample_countdown = Clock.samples_per_tick;
    if (Clock.tick_work_running) return;
    for (uint16_t c = 0; c < kChannels; ++c) keep_inside_sample(c);
    Clock.tick_work_running = true;
    machine::enable_interrupts();
    run_tick();
    Clock.tick_work_running = false;
}

}  // namespace player
