// The machine's state at the end of a run, as a JSON object: the hand-back record
// (hand_back.h) as a test or a user compares it with the state before the run, and how the
// run ended.
#pragma once

#include <string>

#include "platform/pc/hand_back.h"
#include "platform/pc/pc.h"

namespace pc {

// What the launcher saw the player do, from outside the intro.
struct PlayerCounts {
    uint64_t samples_out = 0;  // output samples mixed: entries of the intro's timer routine
    uint64_t rows = 0;         // pattern rows read
};

std::string report_json(Pc& pc, const Stop& stop, const PlayerCounts& player = {});

}  // namespace pc
