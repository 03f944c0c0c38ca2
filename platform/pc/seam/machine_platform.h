// The per-sample operations of machine.h on the virtual PC: ordinary calls into the current Pc
// (platform/pc/machine.cpp), so that every access is seen, timed and traced.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace machine {

uint8_t in8(uint16_t port);
void out8(uint16_t port, uint8_t value);
void out8_printer_control(uint16_t port, uint8_t value);
void out8_speaker_pulse(uint8_t control, uint8_t count);
void out16(uint16_t port, uint16_t value);

void disable_interrupts();
void enable_interrupts();

uint8_t far_read8(FarPtr at);
void far_write8(FarPtr at, uint8_t value);

// The block as the host address of its first byte in the current machine's memory: a read is
// that address and the offset, one load with nothing added, and a write one store. The
// address holds for the machine's life, which never moves its memory array, and no block
// outlives its machine: each run of the intro starts with its voices reset, and a card route
// chooses its DMA block again. A read skips the wrap at 1 MiB (the memory array reaches a
// segment's length past it).
struct FarBlock {
    uint8_t* start;
};
FarBlock far_block(uint16_t segment);
uint8_t far_read8(FarBlock block, uint16_t offset);
void far_write8(FarBlock block, uint16_t offset, uint8_t value);
// What a voice without a sample block reads: bytes of no machine, one segment's length of
// them so that every offset lies inside, never written. Their values do not matter: such a
// voice's volume table row makes every byte silence. A constant, so that the voices' state at
// program start is one too.
inline uint8_t no_block_bytes[0x10000];
constexpr FarBlock kNoBlock{no_block_bytes};
uint16_t far_read16(FarPtr at);
void far_write16(FarPtr at, uint16_t value);

}  // namespace machine
