#include "sound/playback.h"

uint16_t output_rate = 0;

// Written with the timer routine and the output devices; until then nothing plays.
void start_playback() {}
// Written with start_playback; until then there is nothing to give back.
void stop_playback() {}
