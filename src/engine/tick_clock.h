// The tick clock: the timer routine counts output samples down to the end of each tick. The
// mixer's timer routine counts and reloads it; a tempo change starts a fresh tick through
// set_tick_length. Three fields in this order, which the DOS build's interrupt entry reads by
// their offsets to count ticks whose work overran.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace player {

struct TickClock {
    uint16_t samples_per_tick;
    uint16_t sample_countdown;  // samples left in this tick
    // Set while a tick's row or effect work runs with interrupts enabled. The work is meant to
    // end within one tick; should it ever not, the nested entry that runs out of samples skips
    // that tick rather than start a second tick work inside the first.
    bool tick_work_running;
};

static_assert(offsetof(TickClock, sample_countdown) == 2 && offsetof(TickClock, tick_work_running) == 4,
              "the offsets the DOS build's interrupt entry reads");

extern TickClock Clock;

// A tick of `samples` output samples, starting now, and every tick after it.
void set_tick_length(uint16_t samples);
// The next timer entry ends the tick.
void end_tick_now();

}  // namespace player
