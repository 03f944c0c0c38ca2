// The I/O bus: every chip says which ports it answers, and a read or write of a port goes to
// the chip that answers it there. A port nothing answers reads 0xFF, as an undriven ISA bus
// does, and takes writes without effect.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/pc/clock.h"

namespace pc {

class Chip {
public:
    virtual uint8_t read(uint16_t) { return 0xFF; }
    virtual void write(uint16_t, uint8_t) {}
    // Until when (exclusive) every read of `port` answers as a read now would, whatever
    // happens meanwhile but writes to this chip; now, or earlier, when the chip cannot say.
    virtual Time steady_until(uint16_t, Time now) { return now; }

protected:
    ~Chip() = default;
};

class Bus {
public:
    enum class Access : uint8_t { reads = 1, writes = 2, both = 3 };

    Bus();
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    // The first chip to answer a port for an access keeps it: where two chips decode the same
    // address (a card at 270h and LPT2 share 27Ah), the order the machine connects them in
    // decides who drives the data lines.
    void answer(uint16_t port, Chip& chip, Access access);
    void answer(uint16_t first, uint16_t last, Chip& chip, Access access);

    uint8_t read(uint16_t port) const { return chips_[read_map_[port]]->read(port); }
    void write(uint16_t port, uint8_t value) const { chips_[write_map_[port]]->write(port, value); }
    Time steady_until(uint16_t port, Time now) const { return chips_[read_map_[port]]->steady_until(port, now); }
    // The chip that takes writes to a port; nullptr when none does.
    Chip* writer(uint16_t port) const { return write_map_[port] == 0 ? nullptr : chips_[write_map_[port]]; }

private:
    uint8_t index_of(Chip& chip);

    struct OpenBus final : Chip {};
    OpenBus open_bus_;
    // Index 0 is the open bus; a map entry is an index into chips_, one byte so that both maps
    // together stay small in the cache.
    std::vector<Chip*> chips_;
    std::array<uint8_t, 0x10000> read_map_{};
    std::array<uint8_t, 0x10000> write_map_{};
};

}  // namespace pc
