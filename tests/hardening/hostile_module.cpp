/*
 * Builds a module image whose patterns hold nothing but the cells asked for, leaving the builder's
 * header and samples as they are.
 */
#include "tests/hardening/hostile_module.h"

#include <algorithm>
#include <iterator>

#include "src/module/format.h"

namespace test {

std::vector<uint8_t> module_with_cells(const ModuleBuilder& module, const std::vector<Cell>& cells) {
    std::vector<uint8_t> bytes = module.bytes();
    const size_t patterns = module.header_bytes();
    std::fill(bytes.begin() + static_cast<long>(patterns), bytes.begin() + static_cast<long>(module.samples_offset()), 0);
    for (const Cell& c : cells) {
        // Channels count from 1, the others from 0: row 1, channel 2 lies one row and one cell
        // into its pattern.
        const size_t at = patterns + kPatternBytes * c.pattern + kRowBytes * c.row + kCellBytes * (c.channel - 1);
        const CellBytes packed = encode_cell(PatternCell{c.period, c.instrument, c.effect, c.param});
        std::copy(std::begin(packed.bytes), std::end(packed.bytes), bytes.begin() + static_cast<long>(at));
    }
    return bytes;
}

}  // namespace test
