#include "tests/hardening/hostile_module.h"

#include <algorithm>

namespace test {

std::vector<uint8_t> module_with_cells(const ModuleBuilder& module, const std::vector<Cell>& cells) {
    std::vector<uint8_t> bytes = module.bytes();
    const size_t patterns = module.header_bytes();
    std::fill(bytes.begin() + static_cast<long>(patterns), bytes.begin() + static_cast<long>(module.samples_offset()), 0);
    for (const Cell& c : cells) {
        const size_t at = patterns + 1024 * c.pattern + 16 * c.row + 4 * (c.channel - 1);
        bytes[at] = static_cast<uint8_t>((c.instrument & 0xF0) | (c.period >> 8 & 0x0F));
        bytes[at + 1] = static_cast<uint8_t>(c.period);
        bytes[at + 2] = static_cast<uint8_t>((c.instrument & 0x0F) << 4 | (c.effect & 0x0F));
        bytes[at + 3] = static_cast<uint8_t>(c.param);
    }
    return bytes;
}

}  // namespace test
