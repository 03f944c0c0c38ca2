/*
 * Both functions overwrite the running countdown, replacing whatever was left of the current tick.
 */
#include "engine/tick_clock.h"

namespace player {

TickClock Clock = {0, 0, false};

void set_tick_length(uint16_t samples) {
    Clock.samples_per_tick = samples;
    Clock.sample_countdown = samples;
}

void end_tick_now() { Clock.sample_countdown = 1; }

}  // namespace player
