/*
 * Builds a simulated machine around a temporary directory, fills its free DOS memory with a marker
 * byte and loads module files into it. The constructor shrinks the program's own block first, so
 * the memory that this releases is marked too. Loading writes the file into the directory the
 * machine uses as its DOS directory, then calls the loader by name. The readers then go through
 * guest memory, the DOS block list and the global InstrumentTables.
 */
#include "tests/module/module_rig.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "src/intro/intro.h"
#include "src/module/module.h"

namespace test {

namespace {

pc::Config in_dir(const TempDir& dir) {
    pc::Config config;
    config.dos_dir = dir.path.string();
    return config;
}

}  // namespace

// The struct declares dir before m, so the path exists when the configuration is built from it.
ModuleRig::ModuleRig() : m(in_dir(dir)) {
    m.pc.dos().resize(m.pc.dos().prefix_segment(), program_paragraphs());
    for (const pc::Dos::Block& block : m.pc.dos().blocks()) {
        if (block.owner != 0) continue;
        const uint32_t start = pc::linear(block.segment, 0);
        // Paragraphs are 16 bytes, hence the factor.
        std::fill_n(m.pc.memory().bytes.begin() + start, block.paragraphs * 16u, kStale);
    }
    free_at_start = m.pc.dos().largest_free_block();
}

bool ModuleRig::load(const std::vector<uint8_t>& bytes) {
    dir.write("m.mod", bytes);
    return load_module("m.mod");
}

uint8_t ModuleRig::byte(uint16_t segment, uint32_t offset) { return m.pc.memory().read8(segment * 16u + offset); }

std::vector<uint8_t> ModuleRig::bytes(uint16_t segment, uint32_t offset, size_t count) {
    std::vector<uint8_t> out(count);
    for (size_t i = 0; i < count; ++i) out[i] = byte(segment, static_cast<uint32_t>(offset + i));
    return out;
}

std::vector<uint8_t> ModuleRig::sample(int n, uint32_t offset, size_t count) {
    return bytes(InstrumentTables.sample_block[n - 1], offset, count);
}

uint32_t ModuleRig::paragraphs_of(uint16_t segment) {
    for (const pc::Dos::Block& block : m.pc.dos().blocks()) {
        if (block.segment == segment) return block.paragraphs;
    }
    // Zero means that no block starts at this segment.
    return 0;
}

size_t ModuleRig::blocks_held() {
    const auto blocks = m.pc.dos().blocks();
    return static_cast<size_t>(std::count_if(blocks.begin(), blocks.end(), [&](const pc::Dos::Block& b) {
        return b.owner == m.pc.dos().prefix_segment() && b.segment != m.pc.dos().prefix_segment();
    }));
}

std::vector<uint8_t> pattern_bytes(size_t pattern) {
    std::vector<uint8_t> out(kPatternBytes);
    for (size_t i = 0; i < kPatternBytes; ++i) out[i] = pattern_byte(pattern, i);
    return out;
}

// The cast drops the bits above 16: 0x1234 becomes 0x123412, then 0x3412.
uint16_t stored(uint16_t word) { return static_cast<uint16_t>(word << 8 | word >> 8); }

void expect_empty(int n) {
    EXPECT_EQ(InstrumentTables.sample_block[n - 1], 0) << n;
    EXPECT_EQ(InstrumentTables.sample_length[n - 1], 0) << n;
    EXPECT_EQ(InstrumentTables.default_volume[n - 1], 0) << n;
    EXPECT_EQ(InstrumentTables.loop_length[n - 1], 0) << n;
    // An empty instrument is marked by kNoLoop here, unlike the zeros above.
    EXPECT_EQ(InstrumentTables.loop_end[n - 1], kNoLoop) << n;
}

}  // namespace test
