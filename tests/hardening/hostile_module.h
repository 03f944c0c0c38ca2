// Modules that push the player to the edges of what a file can say: built with the test module
// builder, with clean patterns and the cells a case needs.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/module/module_builder.h"

namespace test {

struct Cell {
    uint16_t pattern, row, channel;  // channel 1..4
    uint16_t period, instrument, effect, param;
};

// The builder's bytes with every pattern cleared, then the given cells written.
std::vector<uint8_t> module_with_cells(const ModuleBuilder& module, const std::vector<Cell>& cells);

}  // namespace test
