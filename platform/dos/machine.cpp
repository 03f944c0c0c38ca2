// machine.h on a real PC in real mode: DOS through interrupt 0x21, the BIOS through 0x10 and
// 0x15, memory through segment registers. The per-sample operations are inline in
// seam/machine_platform.h; what is here runs at most a few times a frame.
//
// Inline asm that loads DS or ES takes only register operands: a memory operand would be
// addressed through the segment register it has just changed.
#include "src/machine/machine.h"

#include "platform/dos/dos_run.h"

extern "C" {
// Set by the start-up: the paragraph where the load image starts, the base of the far data.
uint16_t dos_image_segment;
// Interrupt entries in progress (start.asm).
volatile uint16_t interrupt_depth;
extern uint16_t stack_top[];
// The two interrupt entries and the 32-bit call displacement inside each (start.asm).
extern uint8_t timer_entry[], timer_entry_call[], interrupt_entry[], interrupt_entry_call[];
}

namespace {

constexpr uint32_t kFarDataBase = 0x10000;  // zykintro.ld

uint16_t data_segment() {
    uint16_t segment;
    asm("movw %%ds, %0" : "=r"(segment));
    return segment;
}

uint16_t code_segment() {
    uint16_t segment;
    asm("movw %%cs, %0" : "=r"(segment));
    return segment;
}

uint16_t near_offset(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uint32_t>(p)); }

// The far address of a near or far data address of the program (zykintro.ld).
machine::FarPtr program_address(const void* p) {
    const uint32_t address = reinterpret_cast<uint32_t>(p);
    if (address < kFarDataBase) return {data_segment(), static_cast<uint16_t>(address)};
    const uint32_t image_offset = address - kFarDataBase;
    return {static_cast<uint16_t>(dos_image_segment + (image_offset >> 4)), static_cast<uint16_t>(image_offset & 15)};
}

// rep movsb runs upwards one byte at a time with 16-bit SI and DI, so the offsets wrap inside
// their segments and an overlapping copy repeats what it has written.
void move_bytes(machine::FarPtr to, machine::FarPtr from, uint16_t count) {
    uint16_t si = from.offset, di = to.offset, cx = count;
    asm volatile(
        "pushw %%ds\n\t"
        "pushw %%es\n\t"
        "movw %w[to_seg], %%es\n\t"
        "movw %w[from_seg], %%ds\n\t"
        "rep movsb\n\t"
        "popw %%es\n\t"
        "popw %%ds"
        : "+S"(si), "+D"(di), "+c"(cx)
        : [to_seg] "r"(to.segment), [from_seg] "r"(from.segment)
        : "memory");
}

struct Registers {
    uint16_t ax, bx, cx, dx;
};

// Interrupt 0x21 with DS = ES = the data segment; true when DOS set the carry flag.
bool dos_call(Registers& r) {
    bool carry;
    asm volatile("int $0x21" : "=@ccc"(carry), "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx) : : "memory", "cc");
    return carry;
}

machine::DosResult dos_result(const Registers& r, bool carry) { return {!carry, r.ax}; }

}  // namespace

namespace machine {

void copy_to_far(FarPtr to, const void* from, uint16_t count) { move_bytes(to, program_address(from), count); }
void copy_from_far(void* to, FarPtr from, uint16_t count) { move_bytes(program_address(to), from, count); }
void copy_far(FarPtr to, FarPtr from, uint16_t count) { move_bytes(to, from, count); }

void fill_far(FarPtr to, uint8_t value, uint16_t count) {
    uint16_t di = to.offset, cx = count;
    asm volatile(
        "pushw %%es\n\t"
        "movw %w[seg], %%es\n\t"
        "rep stosb\n\t"
        "popw %%es"
        : "+D"(di), "+c"(cx)
        : [seg] "r"(to.segment), "a"(value)
        : "memory");
}

// Paragraph-aligned, so its 16 bytes never cross a 64 KiB DMA page.
alignas(16) uint8_t dma_bytes[kDmaBlockBytes];

FarPtr dma_block() {
    const uint16_t offset = near_offset(dma_bytes);
    return {static_cast<uint16_t>(data_segment() + offset / 16), 0};
}

void busy_loop(uint16_t iterations) {
    if (iterations == 0) return;
    asm volatile("1:\n\tdecw %0\n\tjnz 1b" : "+r"(iterations));
}

uint8_t in8_until(uint16_t port, uint8_t mask, uint8_t expected) {
    uint8_t value;
    do {
        value = in8(port);
    } while ((value & mask) != expected);
    return value;
}

uint16_t stack_segment() {
    uint16_t segment;
    asm("movw %%ss, %0" : "=r"(segment));
    return segment;
}

// The top of the stack less six bytes, as if only two 16-bit return addresses and one saved word
// lay on it when program_paragraphs asks: it adds 16 and counts whole paragraphs, so the block it
// keeps ends at the top of the stack.
// The real SP lies deeper in compiled C++ (32-bit return addresses, saved registers); with it
// the kept block would end below frames still in use, and DOS would write the header of the
// freed rest over them.
uint16_t stack_pointer() { return static_cast<uint16_t>(near_offset(stack_top) - 6); }

FarPtr interrupt_routine_address(InterruptRoutine routine) {
    // The first routine handed out is the timer's and gets the lean timer entry.
    uint8_t* const entries[] = {timer_entry, interrupt_entry};
    uint8_t* const calls[] = {timer_entry_call, interrupt_entry_call};
    static InterruptRoutine installed[2];
    uint16_t slot = 0;
    while (slot < 1 && installed[slot] != nullptr && installed[slot] != routine) ++slot;
    installed[slot] = routine;
    // A near call's displacement counts from the end of the call; the entries are code, in CS.
    const uint32_t displacement = reinterpret_cast<uint32_t>(routine) - (reinterpret_cast<uint32_t>(calls[slot]) + 4);
    const uint16_t at = near_offset(calls[slot]);
    asm volatile("movl %0, %%cs:(%1)" : : "r"(displacement), "b"(at) : "memory");
    return {code_segment(), near_offset(entries[slot])};
}

void dos_print_string(const char* text) {
    Registers r{0x0900, 0, 0, near_offset(text)};
    dos_call(r);
}

uint8_t dos_read_key() {
    Registers r{0x0700, 0, 0, 0};
    dos_call(r);
    return static_cast<uint8_t>(r.ax);
}

void dos_write_char(uint8_t character) {
    Registers r{0x0200, 0, 0, character};
    dos_call(r);
}

uint16_t dos_prefix_segment() {
    Registers r{0x6200, 0, 0, 0};
    dos_call(r);
    return r.bx;
}

namespace {

// The memory services that name a block take its segment in ES.
DosResult dos_call_on_block(uint16_t ax, uint16_t bx, uint16_t segment) {
    bool carry;
    asm volatile(
        "pushw %%es\n\t"
        "movw %w[seg], %%es\n\t"
        "int $0x21\n\t"
        "popw %%es"
        : "=@ccc"(carry), "+a"(ax), "+b"(bx)
        : [seg] "r"(segment)
        : "memory", "cc");
    return {!carry, ax};
}

}  // namespace

DosResult dos_resize_block(uint16_t segment, uint16_t paragraphs) { return dos_call_on_block(0x4A00, paragraphs, segment); }

DosResult dos_allocate(uint16_t paragraphs) {
    Registers r{0x4800, paragraphs, 0, 0};
    const bool carry = dos_call(r);
    return dos_result(r, carry);
}

DosResult dos_free(uint16_t segment) { return dos_call_on_block(0x4900, 0, segment); }

DosResult dos_open(const char* name, uint8_t access) {
    Registers r{static_cast<uint16_t>(0x3D00 | access), 0, 0, near_offset(name)};
    const bool carry = dos_call(r);
    return dos_result(r, carry);
}

DosResult dos_seek(uint16_t handle, uint32_t offset) {
    Registers r{0x4200, handle, static_cast<uint16_t>(offset >> 16), static_cast<uint16_t>(offset)};
    const bool carry = dos_call(r);
    return dos_result(r, carry);
}

DosResult dos_read(uint16_t handle, void* to, uint16_t count) {
    Registers r{0x3F00, handle, count, near_offset(to)};
    const bool carry = dos_call(r);
    return dos_result(r, carry);
}

DosResult dos_read_far(uint16_t handle, FarPtr to, uint16_t count) {
    bool carry;
    uint16_t ax = 0x3F00, bx = handle, cx = count, dx = to.offset;
    asm volatile(
        "pushw %%ds\n\t"
        "movw %w[seg], %%ds\n\t"
        "int $0x21\n\t"
        "popw %%ds"
        : "=@ccc"(carry), "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx)
        : [seg] "r"(to.segment)
        : "memory", "cc");
    return {!carry, ax};
}

DosResult dos_close(uint16_t handle) {
    Registers r{0x3E00, handle, 0, 0};
    const bool carry = dos_call(r);
    return dos_result(r, carry);
}

FarPtr dos_get_vector(uint8_t interrupt) {
    uint16_t ax = static_cast<uint16_t>(0x3500 | interrupt), bx, segment;
    asm volatile(
        "pushw %%es\n\t"
        "int $0x21\n\t"
        "movw %%es, %w[seg]\n\t"
        "popw %%es"
        : "+a"(ax), "=b"(bx), [seg] "=d"(segment)
        :
        : "memory");
    return {segment, bx};
}

void dos_set_vector(uint8_t interrupt, FarPtr routine) {
    uint16_t ax = static_cast<uint16_t>(0x2500 | interrupt), dx = routine.offset;
    asm volatile(
        "pushw %%ds\n\t"
        "movw %w[seg], %%ds\n\t"
        "int $0x21\n\t"
        "popw %%ds"
        : "+a"(ax), "+d"(dx)
        : [seg] "r"(routine.segment)
        : "memory");
}

void dos_terminate(uint8_t return_code) {
    if (at_terminate != nullptr) at_terminate();
    Registers r{static_cast<uint16_t>(0x4C00 | return_code), 0, 0, 0};
    dos_call(r);
    __builtin_unreachable();
}

void bios_set_video_mode(uint8_t mode) {
    uint16_t ax = mode;
    asm volatile("int $0x10" : "+a"(ax) : : "memory", "cc", "bx", "cx", "dx", "si", "di");
}

uint8_t bios_read_display_combination() {
    uint16_t ax = 0x1A00;
    asm volatile("int $0x10" : "+a"(ax) : : "memory", "cc", "bx", "cx", "dx", "si", "di");
    return static_cast<uint8_t>(ax);
}

void bios_wait_us(uint32_t microseconds) {
    uint16_t ax = 0x8600, cx = static_cast<uint16_t>(microseconds >> 16), dx = static_cast<uint16_t>(microseconds);
    asm volatile("int $0x15" : "+a"(ax), "+c"(cx), "+d"(dx) : : "memory", "cc", "bx", "si", "di");
}

}  // namespace machine
