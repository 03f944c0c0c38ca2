// Starting and stopping playback: the timer interrupt, the PIT rate, the interrupt controller,
// the output device.
#pragma once

void start_playback();
void stop_playback();
