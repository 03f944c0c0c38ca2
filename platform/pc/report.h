// The machine's state at the end of a run, as a JSON object: what a test or a user compares
// with the state before the run to see that the intro gave everything back.
#pragma once

#include <string>

#include "platform/pc/pc.h"

namespace pc {

std::string report_json(Pc& pc, const Stop& stop);

}  // namespace pc
