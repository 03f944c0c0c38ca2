// The per-sample operations of machine.h on a real PC, inline: each is the one or two
// instructions it stands for, so the timer routine's mixer pays nothing for the seam.
//
// Far memory goes through GS. clang's address space 256 is GS-relative memory: the segment is
// loaded by hand, the access itself is an ordinary load or store that the compiler schedules
// like a near one (in the mixer: 9 instructions a voice either way). The "memory" clobber keeps
// every GS access after the load of its own segment. GS belongs to nobody else: the interrupt
// entry saves and restores it, and compiled code never touches it.
#pragma once

#include <stdint.h>

#include "machine/hardware.h"

namespace machine {

namespace gs {
using Byte = volatile __attribute__((address_space(256))) uint8_t;
using Word = volatile __attribute__((address_space(256))) uint16_t;

inline void load(uint16_t segment) { asm volatile("movw %0, %%gs" : : "r"(segment) : "memory"); }
// Straight from the word in memory that holds the segment: one instruction, no register.
inline void load_from(const uint16_t& segment) { asm volatile("movw %0, %%gs" : : "m"(segment) : "memory"); }
// Offsets stay 16-bit: a real 386 faults on a real-mode offset above 0xFFFF.
inline Byte* byte_at(uint16_t offset) { return reinterpret_cast<Byte*>(uint32_t{offset}); }
inline Word* word_at(uint16_t offset) { return reinterpret_cast<Word*>(uint32_t{offset}); }
}  // namespace gs

inline uint8_t in8(uint16_t port) {
    uint8_t value;
    asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}
inline void out8(uint16_t port, uint8_t value) { asm volatile("outb %0, %1" : : "a"(value), "Nd"(port)); }
inline void out8_printer_control(uint16_t port, uint8_t value) { out8(port, value); }
inline void out8_speaker_pulse(uint8_t control, uint8_t count) {
    out8(hw::kPitControlPort, control);
    out8(hw::kPitChannel2Port, count);
}
inline void out16(uint16_t port, uint16_t value) { asm volatile("outw %0, %1" : : "a"(value), "Nd"(port)); }

inline void disable_interrupts() { asm volatile("cli" : : : "memory"); }
inline void enable_interrupts() { asm volatile("sti" : : : "memory"); }

inline uint8_t far_read8(FarPtr at) {
    gs::load(at.segment);
    return *gs::byte_at(at.offset);
}
inline void far_write8(FarPtr at, uint8_t value) {
    gs::load(at.segment);
    *gs::byte_at(at.offset) = value;
}
// The segment itself: a block read or write is a far one, GS loaded for each from the block's
// word (taken by reference for that: the mixer's blocks live in its voices, the DMA block in
// the output route's data).
struct FarBlock {
    uint16_t segment;
};
constexpr FarBlock far_block(uint16_t segment) { return {segment}; }
// Segment 0: the vectors and the BIOS's data, read and never sounded.
constexpr FarBlock kNoBlock = far_block(0);
inline uint8_t far_read8(const FarBlock& block, uint16_t offset) {
    gs::load_from(block.segment);
    return *gs::byte_at(offset);
}
inline void far_write8(const FarBlock& block, uint16_t offset, uint8_t value) {
    gs::load_from(block.segment);
    *gs::byte_at(offset) = value;
}

// An odd offset of 0xFFFF would fault on a 386 instead of wrapping; no caller uses one.
inline uint16_t far_read16(FarPtr at) {
    gs::load(at.segment);
    return *gs::word_at(at.offset);
}
inline void far_write16(FarPtr at, uint16_t value) {
    gs::load(at.segment);
    *gs::word_at(at.offset) = value;
}

}  // namespace machine
