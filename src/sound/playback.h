// Starting and stopping playback: the timer interrupt, the PIT rate, the interrupt controller,
// the output device.
#pragma once

#include <stdint.h>

#include "machine/machine.h"

// The interrupt 8 routine that was installed when playback started.
extern machine::FarPtr saved_timer_vector;

// Hands the player the replay rate (1193180 / PlayerConfig.timer_divisor) and the master
// volume, and starts it.
void start_playback();
void stop_playback();
// Re-initialises the master 8259A (which also clears its mask) with the given ICW4.
void init_master_pic(uint8_t icw4);
