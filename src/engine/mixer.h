// The front half of the timer routine: mixes one output sample from the four voices, hands it
// to the device's output steps, and every `samples_per_tick` samples runs the tick work.
#pragma once

#include <stdint.h>

#include "engine/channel.h"
#include "engine/tick_clock.h"
#include "engine/voice.h"

namespace player {

// Sample ends and loops, then the row or the tick effects, with interrupts enabled from the
// row work on.
void run_tick_work();

// One output sample for the device whose steps are `Steps`: the mixer takes channels 1, 4, 2,
// 3; a stereo device gets the pair (1, 4) the moment it is summed and the pair (2, 3) after.
// One instantiation per route, so the per-sample part tests nothing. The sum (at most 1020)
// stays 32 bits wide into the steps: a 16-bit sum is narrowed and widened again around each
// step's shift.
template <class Steps>
inline void mix_sample() {
    uint32_t sum = mix_voice(Voices[0]);
    sum += mix_voice(Voices[3]);
    if constexpr (Steps::kStereo) {
        Steps::first_pair_step(sum);
        sum = 0;
    }
    sum += mix_voice(Voices[1]);
    sum += mix_voice(Voices[2]);
    Steps::sample_step(sum);
}

// The timer routine: one sample, then the tick work when the tick is over.
template <class Steps>
void timer_routine() {
    mix_sample<Steps>();
    if (--Clock.sample_countdown != 0) return;
    run_tick_work();
}

}  // namespace player
