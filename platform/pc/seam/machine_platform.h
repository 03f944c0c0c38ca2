// The per-sample operations of machine.h on the virtual PC: ordinary calls into the current Pc
// (platform/pc/machine.cpp), so that every access is seen, timed and traced.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace machine {

uint8_t in8(uint16_t port);
void out8(uint16_t port, uint8_t value);
void out16(uint16_t port, uint16_t value);

void disable_interrupts();
void enable_interrupts();

uint8_t far_read8(FarPtr at);
void far_write8(FarPtr at, uint8_t value);

// The block's linear start: a read adds the offset, with neither the shift nor the wrap at
// 1 MiB (the memory array reaches a segment's length past it). It is as wide as an index, so
// that the sum needs no widening and the mixer's loop can keep each block's start at hand.
struct FarBlock {
    size_t linear;
};
constexpr FarBlock far_block(uint16_t segment) { return {size_t{segment} << 4}; }
uint8_t far_read8(FarBlock block, uint16_t offset);
uint16_t far_read16(FarPtr at);
void far_write16(FarPtr at, uint16_t value);

}  // namespace machine
