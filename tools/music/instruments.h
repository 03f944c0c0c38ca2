// The intro's instruments, synthesised from nothing but arithmetic: drums from decaying noise and
// falling sines, tonal voices from band-limited waveforms whose loops hold whole cycles.
//
// Tuning: at period p the player plays a sample at 3579000 / p bytes per second. A tonal sample
// whose cycle is 32 bytes long therefore sounds middle C (261.6 Hz) at period 428, the player's
// "C-2"; a 64-byte cycle sounds an octave lower. Drums are rendered at the rate of the period they
// are meant to be played at, so they sound as designed on that note.
#pragma once

#include <string>
#include <vector>

#include "tools/music/module_writer.h"

namespace music {

// Fills the sample data and loop of `instrument` with the named synthesised voice and returns
// true; false when there is no voice of that name (name and volume are left to the caller).
bool synthesize(const std::string& voice, Instrument& instrument);

// The voice names synthesize knows, for error messages.
std::vector<std::string> voice_names();

}  // namespace music
