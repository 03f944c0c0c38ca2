// The first megabyte of the address space as one byte array. A segment:offset address is
// segment * 16 + offset; addresses past 1 MiB wrap to 0, as with the A20 gate closed.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace pc {

constexpr uint32_t kMemoryBytes = 0x100000;

constexpr uint32_t linear(uint16_t segment, uint16_t offset) {
    return ((static_cast<uint32_t>(segment) << 4) + offset) & (kMemoryBytes - 1);
}

// Mode 0x13 graphics and the colour text screen.
constexpr uint32_t kVideoStart = 0xA0000;
constexpr uint32_t kVideoEnd = 0xC0000;
constexpr uint32_t kTextScreen = 0xB8000;

// Past the megabyte the array goes on for one segment's length, which only the mixer's block
// reads (machine::far_read8 of a FarBlock) can reach, and only from a block starting above
// F000:0000, in the ROM: they may skip the wrap, and nothing ever writes there.
constexpr uint32_t kBlockReadReach = 0x10000;

struct Memory {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kMemoryBytes + kBlockReadReach);

    uint8_t read8(uint32_t address) const { return bytes[address & (kMemoryBytes - 1)]; }
    void write8(uint32_t address, uint8_t value) { bytes[address & (kMemoryBytes - 1)] = value; }
    uint16_t read16(uint32_t address) const {
        return static_cast<uint16_t>(read8(address) | (read8(address + 1) << 8));
    }
    void write16(uint32_t address, uint16_t value) {
        write8(address, static_cast<uint8_t>(value));
        write8(address + 1, static_cast<uint8_t>(value >> 8));
    }
    // Segment-relative word access: the offset of the high byte wraps inside the segment.
    uint16_t read16(uint16_t segment, uint16_t offset) const {
        return static_cast<uint16_t>(read8(linear(segment, offset)) |
                                     (read8(linear(segment, static_cast<uint16_t>(offset + 1))) << 8));
    }
    void write16(uint16_t segment, uint16_t offset, uint16_t value) {
        write8(linear(segment, offset), static_cast<uint8_t>(value));
        write8(linear(segment, static_cast<uint16_t>(offset + 1)), static_cast<uint8_t>(value >> 8));
    }
};

}  // namespace pc
