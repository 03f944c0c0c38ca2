// machine.h on the virtual PC: every operation goes to the current Pc.
#include "src/machine/machine.h"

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
}  // namespace

uint8_t in8(uint16_t port) { return the_pc().port_in(port); }
void out8(uint16_t port, uint8_t value) { the_pc().port_out(port, value); }
void out16(uint16_t port, uint16_t value) { the_pc().port_out16(port, value); }

void disable_interrupts() { the_pc().set_interrupt_flag(false); }
void enable_interrupts() { the_pc().set_interrupt_flag(true); }

uint8_t far_read8(FarPtr at) { return pc::Pc::current_memory[address(at)]; }

void far_write8(FarPtr at, uint8_t value) {
    pc::Pc& pc = the_pc();
    pc.memory().write8(address(at), value);
    pc.touch_video(address(at), 1);
}

uint16_t far_read16(FarPtr at) { return the_pc().memory().read16(at.segment, at.offset); }

void far_write16(FarPtr at, uint16_t value) {
    pc::Pc& pc = the_pc();
    pc.memory().write16(at.segment, at.offset, value);
    pc.touch_video(address(at), 2);
}

// Block operations walk the offset as the string instructions do: it wraps inside the segment.
void copy_to_far(FarPtr to, const void* from, uint16_t count) {
    pc::Pc& pc = the_pc();
    const uint8_t* bytes = static_cast<const uint8_t*>(from);
    for (uint16_t i = 0; i < count; ++i) pc.memory().write8(address(advanced(to, i)), bytes[i]);
    pc.touch_video(address(to), count);
}

void copy_from_far(void* to, FarPtr from, uint16_t count) {
    const pc::Memory& memory = the_pc().memory();
    uint8_t* bytes = static_cast<uint8_t*>(to);
    for (uint16_t i = 0; i < count; ++i) bytes[i] = memory.read8(address(advanced(from, i)));
}

void copy_far(FarPtr to, FarPtr from, uint16_t count) {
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
DosResult dos_read_far(uint16_t handle, FarPtr to, uint16_t count) { return the_pc().dos().read_far(handle, to, count); }
DosResult dos_close(uint16_t handle) { return the_pc().dos().close(handle); }
FarPtr dos_get_vector(uint8_t interrupt) { return the_pc().dos().get_vector(interrupt); }
void dos_set_vector(uint8_t interrupt, FarPtr routine) { the_pc().dos().set_vector(interrupt, routine); }
void dos_terminate(uint8_t return_code) { the_pc().dos().terminate(return_code); }

void bios_set_video_mode(uint8_t mode) { the_pc().bios_set_video_mode(mode); }
uint8_t bios_read_display_combination() { return the_pc().bios_read_display_combination(); }
void bios_wait_us(uint32_t microseconds) { the_pc().bios_wait_us(microseconds); }

}  // namespace machine
