// machine.h on the virtual PC: every operation goes to the current Pc.
#include "src/machine/machine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/pc/pc.h"

namespace machine {

namespace {
pc::Pc& the_pc() { return pc::Pc::current(); }
uint32_t address(FarPtr at) { return pc::linear(at.segment, at.offset); }
FarPtr advanced(FarPtr at, uint16_t by) { return {at.segment, static_cast<uint16_t>(at.offset + by)}; }
// The whole run lies inside its segment and below 1 MiB, so it is one stretch of the array.
bool in_one_stretch(FarPtr at, uint16_t count) {
    return uint32_t{at.offset} + count <= 0x10000 && address(at) + count <= pc::kMemoryBytes;
}

// The far access check of checked builds (ZYK_CHECK_FAR_ACCESS): every byte the intro reads or
// writes through machine.h must lie in memory it may touch, or the run stops with a fault that
// names the address. Real DOS would not fault on most of these, which is why they are checked
// here: a read past a sample's block sounds wrong on one machine and hits a device on another.
enum class Access { read, write };

#ifdef ZYK_CHECK_FAR_ACCESS
constexpr bool kCheckFarAccess = true;
#else
constexpr bool kCheckFarAccess = false;
#endif

// Linear ranges the intro may reach besides its own DOS blocks.
constexpr uint32_t kHardwareVectorsFirst = 0x08 * 4;  // vectors 8..15: the master PIC's lines
constexpr uint32_t kHardwareVectorsEnd = 0x10 * 4;
constexpr uint32_t kLptWordsFirst = pc::linear(hw::kBiosDataSegment, hw::kLpt1Word);  // the LPT1 and LPT2 words
constexpr uint32_t kLptWordsEnd = pc::linear(hw::kBiosDataSegment, hw::kLpt2Word + 2);

bool allowed(FarPtr at, uint32_t first, uint32_t end, Access access) {
    if (first >= pc::kVideoStart && end <= pc::kVideoEnd) return true;
    if (first >= kHardwareVectorsFirst && end <= kHardwareVectorsEnd) return true;
    if (access == Access::read) {
        if (first >= kLptWordsFirst && end <= kLptWordsEnd) return true;
        // A voice without a sample block reads through segment 0, and the volume table row
        // it then has makes every byte silence (VoiceSlot::levels): harmless on every
        // machine, so let it be.
        if (at.segment == 0) return true;
    }
    return the_pc().dos().program_owns(first, end);
}

[[noreturn]] void access_fault(FarPtr at, uint32_t first, uint32_t count, Access access) {
    char text[160];
    snprintf(text, sizeof text, "the intro %s %u byte(s) at %04X:%04X (linear 0x%05X), outside the memory it owns",
             access == Access::read ? "read" : "wrote", static_cast<unsigned>(count), at.segment, at.offset,
             static_cast<unsigned>(first));
    throw pc::Stop{pc::StopReason::fault, text};
}

// The run wraps at the end of its segment, as the string instructions do: up to two pieces.
void check(FarPtr at, uint32_t count, Access access) {
    if constexpr (!kCheckFarAccess) return;
    while (count > 0) {
        const uint32_t piece = std::min<uint32_t>(count, 0x10000 - uint32_t{at.offset});
        const uint32_t first = address(at);
        if (first + piece > pc::kMemoryBytes || !allowed(at, first, first + piece, access)) {
            access_fault(at, first, piece, access);
        }
        count -= piece;
        at.offset = 0;
    }
}

}  // namespace

uint8_t in8(uint16_t port) { return the_pc().port_in(port); }
uint8_t in8_until(uint16_t port, uint8_t mask, uint8_t expected) { return the_pc().port_in_until(port, mask, expected); }
// Inlined, by the link-time optimiser, into the timer routines, which write a port for every
// sample: a call there would cost every sample its frame. The compiler cannot promise the
// inlining where it sees the definition, and says so.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
// Where the compiler knows a port as a constant (inlining.h), the write passes the printer
// ports by: the intro finds those in the BIOS's words, never as constants.
[[gnu::always_inline]] void out8(uint16_t port, uint8_t value) {
    if constexpr (pc::kConstantPortsKnown) {
        if (__builtin_constant_p(port)) return the_pc().port_out_fixed(port, value);
    }
    the_pc().port_out(port, value);
}
[[gnu::always_inline]] void out8_printer_control(uint16_t port, uint8_t value) { the_pc().port_out_printer_control(port, value); }
[[gnu::always_inline]] void out8_speaker_pulse(uint8_t control, uint8_t count) { the_pc().speaker_pulse_out(control, count); }
#pragma GCC diagnostic pop
void out16(uint16_t port, uint16_t value) { the_pc().port_out16(port, value); }

void disable_interrupts() { the_pc().set_interrupt_flag(false); }
void enable_interrupts() { the_pc().set_interrupt_flag(true); }

uint8_t far_read8(FarPtr at) {
    check(at, 1, Access::read);
    return pc::Pc::current_memory[address(at)];
}

FarBlock far_block(uint16_t segment) { return {pc::Pc::current_memory + (size_t{segment} << 4)}; }

namespace {

// The check finds the segment again from the address. A block of another machine, which would
// reach memory freed or not the intro's, is a fault of its own; the empty block may be read, as
// it is no machine's memory, and never written.
void check(FarBlock block, uint16_t offset, Access access) {
    if constexpr (!kCheckFarAccess) return;
    if (access == Access::read && block.start == kNoBlock.start) return;
    const uintptr_t from = reinterpret_cast<uintptr_t>(block.start) - reinterpret_cast<uintptr_t>(pc::Pc::current_memory);
    if (from > uintptr_t{0xFFFF} << 4) {
        throw pc::Stop{pc::StopReason::fault, access == Access::read ? "the intro read a sample block of another machine"
                                                                     : "the intro wrote a block of another machine"};
    }
    const FarPtr at{static_cast<uint16_t>(from >> 4), offset};
    check(at, 1, access);
    // A block write skips the time video memory costs, so it must never reach it.
    if (access == Access::write && address(at) - pc::kVideoStart < pc::kVideoEnd - pc::kVideoStart) {
        char text[120];
        snprintf(text, sizeof text, "the intro wrote video memory at %04X:%04X through a block, which skips its time",
                 at.segment, at.offset);
        throw pc::Stop{pc::StopReason::fault, text};
    }
}

}  // namespace

uint8_t far_read8(FarBlock block, uint16_t offset) {
    check(block, offset, Access::read);
    return block.start[offset];
}

// Straight into the memory, as the reads come from it; a byte of video memory costs the bus its
// time.
void far_write8(FarPtr at, uint8_t value) {
    check(at, 1, Access::write);
    const uint32_t linear = address(at);
    pc::Pc::current_memory[linear] = value;
    the_pc().touch_video(linear, 1);
}

// The card's timer routine writes its DMA block byte by byte through here. A block written lies
// in the program's memory, never video memory (the check stops one that would), so the write
// has no bus time to add.
void far_write8(FarBlock block, uint16_t offset, uint8_t value) {
    check(block, offset, Access::write);
    block.start[offset] = value;
}

uint16_t far_read16(FarPtr at) {
    check(at, 2, Access::read);
    return the_pc().memory().read16(at.segment, at.offset);
}

void far_write16(FarPtr at, uint16_t value) {
    check(at, 2, Access::write);
    pc::Pc& pc = the_pc();
    pc.memory().write16(at.segment, at.offset, value);
    pc.touch_video(address(at), 2);
}

// Block operations walk the offset as the string instructions do: it wraps inside the segment.
void copy_to_far(FarPtr to, const void* from, uint16_t count) {
    check(to, count, Access::write);
    pc::Pc& pc = the_pc();
    const uint8_t* bytes = static_cast<const uint8_t*>(from);
    if (in_one_stretch(to, count)) {
        // The scroller's strip and the picture: one copy, not a walk of the offset.
        std::memcpy(pc.memory().bytes.data() + address(to), bytes, count);
    } else {
        for (uint16_t i = 0; i < count; ++i) pc.memory().write8(address(advanced(to, i)), bytes[i]);
    }
    pc.touch_video(address(to), count);
}

void copy_from_far(void* to, FarPtr from, uint16_t count) {
    check(from, count, Access::read);
    const pc::Memory& memory = the_pc().memory();
    uint8_t* bytes = static_cast<uint8_t*>(to);
    for (uint16_t i = 0; i < count; ++i) bytes[i] = memory.read8(address(advanced(from, i)));
}

void copy_far(FarPtr to, FarPtr from, uint16_t count) {
    check(from, count, Access::read);
    check(to, count, Access::write);
    pc::Pc& pc = the_pc();
    if (in_one_stretch(to, count) && in_one_stretch(from, count)) {
        // Upwards one byte at a time, so that an overlapping copy repeats what it has written.
        uint8_t* bytes = pc.memory().bytes.data();
        const uint32_t target = address(to), source = address(from);
        for (uint32_t i = 0; i < count; ++i) bytes[target + i] = bytes[source + i];
        pc.touch_video(target, count);
        return;
    }
    for (uint16_t i = 0; i < count; ++i) {
        pc.memory().write8(address(advanced(to, i)), pc.memory().read8(address(advanced(from, i))));
    }
    pc.touch_video(address(to), count);
}

void fill_far(FarPtr to, uint8_t value, uint16_t count) {
    check(to, count, Access::write);
    pc::Pc& pc = the_pc();
    if (in_one_stretch(to, count)) {
        std::memset(pc.memory().bytes.data() + address(to), value, count);
        pc.touch_video(address(to), count);
        return;
    }
    for (uint16_t i = 0; i < count; ++i) pc.memory().write8(address(advanced(to, i)), value);
    pc.touch_video(address(to), count);
}

FarPtr dma_block() { return the_pc().dma_block(); }

void busy_loop(uint16_t iterations) { the_pc().spend(iterations * pc::Pc::kBusyLoopIterationTime); }
uint16_t stack_segment() { return the_pc().stack_segment(); }
uint16_t stack_pointer() { return the_pc().stack_pointer(); }
FarPtr interrupt_routine_address(InterruptRoutine routine) { return the_pc().register_routine(routine); }

void dos_print_string(const char* text) { the_pc().dos().print_string(text); }
uint8_t dos_read_key() { return the_pc().dos().read_key(); }
void dos_write_char(uint8_t character) { the_pc().dos().write_char(character); }
uint16_t dos_prefix_segment() { return the_pc().dos().prefix_segment(); }
DosResult dos_resize_block(uint16_t segment, uint16_t paragraphs) { return the_pc().dos().resize(segment, paragraphs); }
DosResult dos_allocate(uint16_t paragraphs) { return the_pc().dos().allocate(paragraphs); }
DosResult dos_free(uint16_t segment) { return the_pc().dos().free(segment); }
DosResult dos_open(const char* name, uint8_t access) { return the_pc().dos().open(name, access); }
DosResult dos_seek(uint16_t handle, uint32_t offset) { return the_pc().dos().seek(handle, offset); }
DosResult dos_read(uint16_t handle, void* to, uint16_t count) { return the_pc().dos().read(handle, to, count); }
// DOS writes where the intro points it: the whole buffer must be the intro's.
DosResult dos_read_far(uint16_t handle, FarPtr to, uint16_t count) {
    check(to, count, Access::write);
    return the_pc().dos().read_far(handle, to, count);
}
DosResult dos_close(uint16_t handle) { return the_pc().dos().close(handle); }
FarPtr dos_get_vector(uint8_t interrupt) { return the_pc().dos().get_vector(interrupt); }
void dos_set_vector(uint8_t interrupt, FarPtr routine) { the_pc().dos().set_vector(interrupt, routine); }
void dos_terminate(uint8_t return_code) { the_pc().dos().terminate(return_code); }

void bios_set_video_mode(uint8_t mode) { the_pc().bios().set_video_mode(mode); }
uint8_t bios_read_display_combination() { return the_pc().bios().read_display_combination(); }
void bios_wait_us(uint32_t microseconds) { the_pc().bios().wait_us(microseconds); }

}  // namespace machine
