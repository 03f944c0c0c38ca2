// The intro's static records as they are at program start. A fuzz harness runs many inputs in
// one process, and each must start from the state a fresh program has, or a finding could not
// be replayed on its own.
#pragma once

namespace fuzz {

void reset_intro_state();

}  // namespace fuzz
