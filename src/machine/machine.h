// The machine as the intro sees it: I/O ports, the interrupt flag, segmented memory, and the
// DOS and BIOS services it calls. Everything under src/ reaches the hardware only through this
// header. Each build links its own implementation: the virtual PC (platform/pc) natively, the
// real machine (platform/dos) in the DOS executable.
#pragma once

#include <stdint.h>

namespace machine {

// The program's stack: last in its memory, the stack pointer starting at the top.
constexpr uint16_t kStackBytes = 256;

// A real-mode address: segment * 16 + offset, the offset wrapping at 64 KiB.
struct FarPtr {
    uint16_t segment;
    uint16_t offset;
};

}  // namespace machine

// The operations of the timer routine's per-sample path: I/O ports (each access takes about a
// microsecond on the ISA bus), the interrupt flag, and byte and word access to far memory
// (little-endian, as the 8086 stores words):
//   uint8_t in8(uint16_t port);
//   void out8(uint16_t port, uint8_t value);
//   // As out8, to a printer port's control register: a DAC box's strobe, at every sample.
//   void out8_printer_control(uint16_t port, uint8_t value);
//   // As out8 to the timer's control port, then out8 to its channel 2: the speaker's pulse
//   // of every sample, a control word for channel 2 and the count that follows it.
//   void out8_speaker_pulse(uint8_t control, uint8_t count);
//   void out16(uint16_t port, uint16_t value);  // the low byte to port, the high byte to port + 1
//   void disable_interrupts();
//   void enable_interrupts();
//   uint8_t far_read8(FarPtr at);
//   void far_write8(FarPtr at, uint8_t value);
//   uint16_t far_read16(FarPtr at);
//   void far_write16(FarPtr at, uint16_t value);
// and, for the mixer, which reads each voice's sample block byte after byte, and the card's
// steps, which write the DMA block, the block's start found once when the block is chosen, so
// that an access is its offset and one load or store:
//   struct FarBlock;                             // a plain value
//   FarBlock far_block(uint16_t segment);        // for the machine running when it is called
//   uint8_t far_read8(FarBlock block, uint16_t offset);  // as far_read8({segment, offset})
//   // As far_write8({segment, offset}, value), for a block outside video memory: such a write
//   // costs no bus time on the virtual PC.
//   void far_write8(FarBlock block, uint16_t offset, uint8_t value);
//   constexpr FarBlock kNoBlock;                 // 64 KiB that may be read, for a voice without a block
// Each build declares them in a header of this name on its own include path (platform/pc/seam,
// platform/dos/seam), so that the DOS build can make them single instructions inline.
#include "machine_platform.h"

namespace machine {

// ---- Memory

// `from` may also be one of the program's far data blocks, which the DOS build keeps outside
// its 64 KiB data segment (the picture's pixels); such a block is reached only through here.
void copy_to_far(FarPtr to, const void* from, uint16_t count);
void copy_from_far(void* to, FarPtr from, uint16_t count);
void copy_far(FarPtr to, FarPtr from, uint16_t count);  // byte by byte, upwards
void fill_far(FarPtr to, uint8_t value, uint16_t count);

// The program's block for the DMA controller: kDmaBlockBytes of its static data, at offset 0 of
// the far address returned (a paragraph boundary below 1 MiB), so that the block never crosses a
// 64 KiB DMA page. The DMA controller reads memory by its physical address, so what it is to
// fetch lives here and is reached as far memory. The address is the same for the whole run.
constexpr uint16_t kDmaBlockBytes = 16;
FarPtr dma_block();

// ---- The processor

// Settling delays: a counted loop, its length in iterations of a decrement-and-branch.
void busy_loop(uint16_t iterations);
// Polls a status port: reads it until (value & mask) == expected and returns the value that
// ended the wait. The virtual PC passes a run of reads that can only answer alike at once.
uint8_t in8_until(uint16_t port, uint8_t mask, uint8_t expected);
uint16_t stack_segment();
uint16_t stack_pointer();
// The far address under which an interrupt routine of the intro can be put into the vector
// table. The routine runs with interrupts disabled and returns from the interrupt when it returns.
using InterruptRoutine = void (*)();
FarPtr interrupt_routine_address(InterruptRoutine routine);

// ---- DOS, interrupt 0x21

// What a DOS call answers: on success the value it returns, on failure (carry set) the error code.
struct DosResult {
    bool ok;
    uint16_t value;
};

constexpr uint8_t kOpenReadOnly = 0;

void dos_print_string(const char* text);  // up to the terminating "$"
uint8_t dos_read_key();                   // waits; no echo, no Ctrl-C check
void dos_write_char(uint8_t character);
uint16_t dos_prefix_segment();
DosResult dos_resize_block(uint16_t segment, uint16_t paragraphs);
DosResult dos_allocate(uint16_t paragraphs);  // value: the new block's segment
DosResult dos_free(uint16_t segment);
DosResult dos_open(const char* name, uint8_t access);  // value: the file handle
DosResult dos_seek(uint16_t handle, uint32_t offset);  // from the start of the file
DosResult dos_read(uint16_t handle, void* to, uint16_t count);  // value: bytes read
DosResult dos_read_far(uint16_t handle, FarPtr to, uint16_t count);
DosResult dos_close(uint16_t handle);
FarPtr dos_get_vector(uint8_t interrupt);
void dos_set_vector(uint8_t interrupt, FarPtr routine);
[[noreturn]] void dos_terminate(uint8_t return_code);

// ---- BIOS

void bios_set_video_mode(uint8_t mode);      // interrupt 0x10, AH = 0
uint8_t bios_read_display_combination();     // interrupt 0x10, AX = 0x1A00; returns AL
void bios_wait_us(uint32_t microseconds);    // interrupt 0x15, AH = 0x86

}  // namespace machine
