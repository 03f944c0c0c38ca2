// The machine's state at the end of a run, as a JSON object: what a test or a user compares
// with the state before the run to see that the intro gave everything back.
#pragma once

#include <string>

#include "platform/pc/pc.h"

namespace pc {

// What the launcher saw the player do, from outside the intro.
struct PlayerCounts {
    uint64_t samples_out = 0;  // output samples mixed: entries of the intro's timer routine
    uint64_t rows = 0;         // pattern rows read
};

std::string report_json(Pc& pc, const Stop& stop, const PlayerCounts& player = {});

}  // namespace pc
