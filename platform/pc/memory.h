// The first megabyte of the address space as one byte array. A segment:offset address is
// segment * 16 + offset; addresses past 1 MiB wrap to 0, as with the A20 gate closed.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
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

// Memory the system hands over zeroed: calloc gives a megabyte as fresh pages, which cost
// nothing until touched, where filling it with zeros would cost every start of the machine
// a pass over the megabyte.
template <class T>
struct ZeroedAllocator {
    using value_type = T;
    ZeroedAllocator() = default;
    template <class U>
    ZeroedAllocator(const ZeroedAllocator<U>&) {}
    T* allocate(size_t count) {
        if (void* block = std::calloc(count, sizeof(T))) return static_cast<T*>(block);
        throw std::bad_alloc();
    }
    void deallocate(T* block, size_t) { std::free(block); }
    // An element value-initialised in zeroed memory is there already.
    template <class U>
    void construct(U*) noexcept {}
    template <class U, class... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
    friend bool operator==(const ZeroedAllocator&, const ZeroedAllocator&) { return true; }
};

struct Memory {
    using Bytes = std::vector<uint8_t, ZeroedAllocator<uint8_t>>;
    Bytes bytes = Bytes(kMemoryBytes + kBlockReadReach);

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
