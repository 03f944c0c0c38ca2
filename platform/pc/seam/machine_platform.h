// The per-sample operations of machine.h on the virtual PC: ordinary calls into the current Pc
// (platform/pc/machine.cpp), so that every access is seen, timed and traced.
#pragma once

#include <stdint.h>

namespace machine {

uint8_t in8(uint16_t port);
void out8(uint16_t port, uint8_t value);
void out16(uint16_t port, uint16_t value);

void disable_interrupts();
void enable_interrupts();

uint8_t far_read8(FarPtr at);
void far_write8(FarPtr at, uint8_t value);
uint16_t far_read16(FarPtr at);
void far_write16(FarPtr at, uint16_t value);

}  // namespace machine
