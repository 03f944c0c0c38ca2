// A fresh machine for the module reader's tests: the program has made room, as the intro does
// at start-up, every free byte holds a value a fresh DOS block might hold, and a directory takes
// the module file. Helpers read back the blocks the reader filled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/module/module_builder.h"
#include "tests/support/machine_fixture.h"

namespace test {

constexpr uint8_t kStale = 0xAA;

struct ModuleRig {
    TempDir dir;
    MachineFixture m;
    uint16_t free_at_start = 0;

    ModuleRig();
    bool load(const std::vector<uint8_t>& bytes);
    bool load(const ModuleBuilder& module) { return load(module.bytes()); }
    uint8_t byte(uint16_t segment, uint32_t offset);
    std::vector<uint8_t> bytes(uint16_t segment, uint32_t offset, size_t count);
    // Instrument n counted from 1, as in pattern cells.
    std::vector<uint8_t> sample(int n, uint32_t offset, size_t count);
    uint32_t paragraphs_of(uint16_t segment);
    // Blocks the program holds besides its own.
    size_t blocks_held();
};

// The bytes of pattern p as the builder writes them.
std::vector<uint8_t> pattern_bytes(size_t pattern);
// A word of a record in the header, read back as the big-endian number the file stores.
uint16_t stored(uint16_t word);
// Instrument n (from 1) holds nothing.
void expect_empty(int n);

}  // namespace test
