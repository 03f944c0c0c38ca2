/*
 * Settles who answers a port when chips are connected, not at each access: index_of gives a chip
 * one slot however often it registers, and answer enters that slot only where a map still holds 0.
 */
#include "platform/pc/bus.h"

#include <algorithm>

namespace pc {

Bus::Bus() : chips_{&open_bus_} {}

uint8_t Bus::index_of(Chip& chip) {
    const auto found = std::find(chips_.begin(), chips_.end(), &chip);
    if (found != chips_.end()) return static_cast<uint8_t>(found - chips_.begin());
    chips_.push_back(&chip);
    return static_cast<uint8_t>(chips_.size() - 1);
}

void Bus::answer(uint16_t port, Chip& chip, Access access) { answer(port, port, chip, access); }

void Bus::answer(uint16_t first, uint16_t last, Chip& chip, Access access) {
    const uint8_t index = index_of(chip);
    // Wider than a port, so the loop ends when last is 0xFFFF.
    for (uint32_t port = first; port <= last; ++port) {
        if ((static_cast<uint8_t>(access) & 1) && read_map_[port] == 0) read_map_[port] = index;
        if ((static_cast<uint8_t>(access) & 2) && write_map_[port] == 0) write_map_[port] = index;
    }
}

}  // namespace pc
