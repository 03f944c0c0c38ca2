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

// Where the machine adds four 32-bit words with one instruction (SSE2 on the virtual PC's
// x86-64 host, WebAssembly where the page is built with its vector extension), the mixer
// advances the four voices together after their reads; without (the 386 of the DOS build,
// WebAssembly without it), each right after its own read, which keeps fewer values live.
#if defined(__SSE2__) || defined(__wasm_simd128__)
constexpr bool kAdvanceTogether = true;
#else
constexpr bool kAdvanceTogether = false;
#endif

// One voice's share of a sample, and its advance unless the four advance together.
inline uint32_t take_voice(uint16_t voice) {
    const uint32_t level = voice_level(voice);
    if constexpr (!kAdvanceTogether) advance_voice(voice);
    return level;
}

// One output sample for the device whose steps are `Steps`: the mixer takes channels 1, 4, 2,
// 3; a stereo device gets the pair (1, 4) once it is summed and the pair (2, 3) after. One
// instantiation per route, so the per-sample part tests nothing. The sum (at most 1020) stays
// 32 bits wide into the steps: a 16-bit sum is narrowed and widened again around each step's
// shift. Where the four voices advance together, the first pair goes out after the second
// pair's reads: no device can tell, as the routine runs with interrupts disabled and no step
// reads a voice.
template <class Steps>
inline void mix_sample() {
    uint32_t sum = take_voice(0);
    sum += take_voice(3);
    const uint32_t first_pair = sum;
    if constexpr (Steps::kStereo) {
        if constexpr (!kAdvanceTogether) Steps::first_pair_step(first_pair);
        sum = 0;
    }
    sum += take_voice(1);
    sum += take_voice(2);
    if constexpr (kAdvanceTogether) {
        for (uint16_t voice = 0; voice < kChannels; ++voice) advance_voice(voice);
        if constexpr (Steps::kStereo) Steps::first_pair_step(first_pair);
    }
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
