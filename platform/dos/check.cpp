// CHECK.EXE: what a program run after the intro finds of the machine. It prints, one per line:
//   vector8 SSSS:OOOO      the interrupt 8 routine
//   mask MM                the master 8259A's mask register
//   timer-in-service N     1 when the timer's in-service bit is set while its routine runs:
//                          the controller is in normal end-of-interrupt mode (0: automatic)
//   largest-free PPPP      paragraphs of the largest block DOS can give
//   lpt PPPP PPPP          the BIOS's words for LPT1 and LPT2 (0: no such port)
//   keys N                 keystrokes waiting in the BIOS's buffer: what the prompt would read
//   run SIGN stack USED/SIZE isr USED/SIZE overruns N nesting N
//                          the intro's run record (dos_run.h), then cleared
// Run before and after the intro, the lines but the last must agree.
#include "platform/dos/dos_run.h"
#include "src/machine/hardware.h"
#include "src/machine/machine.h"

extern "C" uint16_t stack_top[];

namespace {

constexpr uint8_t kReadInServiceRegister = 0x0B;  // OCW3
constexpr uint8_t kTimerLine = 0x01;
constexpr uint8_t kTimerInterrupt = 8;

char line[96];
uint16_t length;

void put(const char* text) {
    while (*text) line[length++] = *text++;
}

void put_hex(uint16_t value, uint16_t digits) {
    for (uint16_t d = digits; d-- > 0;) line[length++] = "0123456789ABCDEF"[(value >> (4 * d)) & 15];
}

void end_line() {
    line[length++] = '\r';
    line[length++] = '\n';
    line[length++] = '$';
    machine::dos_print_string(line);
    length = 0;
}

volatile uint8_t in_service_seen;
volatile bool timer_seen;

// Reads the in-service register while the timer interrupt is being served, then ends the
// interrupt itself: in normal mode nothing else would.
void probe_timer() {
    machine::out8(hw::kPicCommandPort, kReadInServiceRegister);
    in_service_seen = machine::in8(hw::kPicCommandPort);
    machine::out8(hw::kPicCommandPort, hw::kNonSpecificEoi);
    timer_seen = true;
}

uint16_t bios_word(uint16_t offset) { return machine::far_read16({hw::kBiosDataSegment, offset}); }

uint16_t keystrokes_waiting() {
    const uint16_t size = static_cast<uint16_t>(bios_word(hw::kKeyboardEndWord) - bios_word(hw::kKeyboardStartWord));
    const uint16_t used = static_cast<uint16_t>(bios_word(hw::kKeyboardTailWord) - bios_word(hw::kKeyboardHeadWord) + size);
    return size == 0 ? 0 : static_cast<uint16_t>(used % size / 2);
}

// DOS answers a request it cannot meet with the largest block it has.
uint16_t largest_free_paragraphs() {
    uint16_t ax = 0x4800, bx = 0xFFFF;
    asm volatile("int $0x21" : "+a"(ax), "+b"(bx) : : "memory", "cc", "cx", "dx");
    return bx;
}

uint8_t timer_in_service() {
    const machine::FarPtr bios = machine::dos_get_vector(kTimerInterrupt);
    machine::dos_set_vector(kTimerInterrupt, machine::interrupt_routine_address(probe_timer));
    machine::enable_interrupts();
    for (uint16_t i = 0; i < 2000 && !timer_seen; ++i) machine::bios_wait_us(1000);
    machine::dos_set_vector(kTimerInterrupt, bios);
    return (in_service_seen & kTimerLine) ? 1 : 0;
}

}  // namespace

extern "C" [[noreturn]] void zyk_main() {
    const uint16_t prefix = machine::dos_prefix_segment();
    const uint16_t top = static_cast<uint16_t>(reinterpret_cast<uint32_t>(stack_top));
    machine::dos_resize_block(prefix, static_cast<uint16_t>(machine::stack_segment() + (top + 15u) / 16u - prefix));

    put("vector8 ");
    put_hex(machine::far_read16({0, 0x22}), 4);
    put(":");
    put_hex(machine::far_read16({0, 0x20}), 4);
    end_line();

    put("mask ");
    put_hex(machine::in8(hw::kPicDataPort), 2);
    end_line();

    put("timer-in-service ");
    put_hex(timer_in_service(), 1);
    end_line();

    put("largest-free ");
    put_hex(largest_free_paragraphs(), 4);
    end_line();

    put("lpt ");
    put_hex(machine::far_read16({hw::kBiosDataSegment, hw::kLpt1Word}), 4);
    put(" ");
    put_hex(machine::far_read16({hw::kBiosDataSegment, hw::kLpt2Word}), 4);
    end_line();

    put("keys ");
    put_hex(keystrokes_waiting(), 4);
    end_line();

    RunRecord record;
    machine::copy_from_far(&record, kRunRecordAt, sizeof record);
    put("run ");
    put_hex(record.signature, 4);
    put(" stack ");
    put_hex(record.stack_used_bytes, 4);
    put("/");
    put_hex(record.stack_bytes, 4);
    put(" isr ");
    put_hex(record.isr_stack_used_bytes, 4);
    put("/");
    put_hex(record.isr_stack_bytes, 4);
    put(" overruns ");
    put_hex(record.overruns, 4);
    put(" nesting ");
    put_hex(record.deepest_nesting, 4);
    end_line();
    machine::fill_far(kRunRecordAt, 0, sizeof record);

    machine::dos_terminate(0);
}
