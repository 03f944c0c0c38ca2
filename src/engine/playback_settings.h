// What the player takes from the set-up: filled by start_player once per playback start and
// only read while the music plays.
#pragma once

#include <stdint.h>

namespace player {

struct PlaybackSettings {
    uint16_t output_rate;    // output samples per second: the PIT's clock over its divisor
    uint16_t master_volume;  // 0..64, applied to every channel volume
};

extern PlaybackSettings Playback;

}  // namespace player
