// Starting and stopping playback: the timer interrupt, the PIT rate, the interrupt controller,
// the output device.
#pragma once

#include <stdint.h>

// Output samples per second: 1193180 / PlayerConfig.timer_divisor, set by start_playback.
extern uint16_t output_rate;

void start_playback();
void stop_playback();
