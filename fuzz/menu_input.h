// One fuzz input for the set-up menu: the bytes are the keys typed, in order. The intro runs
// from its start in a fresh virtual PC whose DOS directory has no music file, so a menu that is
// answered ends at the module's error exit. Shared by the libFuzzer harness and the
// regression test that replays its finds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// Empty when the run ended as it should; otherwise what went wrong.
std::string play_menu_input(const uint8_t* data, size_t size);

}  // namespace fuzz
