// The C++ side of the start-up: start.asm calls zyk_main with the segments, the stacks and the
// direction flag set up for compiled code.
#include "platform/dos/dos_run.h"
#include "src/intro/intro.h"
#include "src/machine/hardware.h"

namespace {

// The keyboard is quiet once no code has come for this long: longer than the gap between two
// codes of one key's press and release, shorter than anyone notices.
constexpr uint16_t kQuietMs = 100;
// A key still down after this long does not hold up the end any further.
constexpr uint16_t kLongestWaitMs = 5000;

machine::FarPtr bios_word(uint16_t offset) { return {hw::kBiosDataSegment, offset}; }

// What the keyboard left behind, taken before DOS's prompt can read it as typed. The show reads
// Escape from the controller with the keyboard's interrupt line masked, so the key's codes
// (repeats while it is held, then its release) wait there; from the moment the line is unmasked
// the BIOS makes keystrokes of them, two or three Escapes that the prompt answers with "\"
// lines. So before it ends the intro waits until no key is down (the last code seen is not a
// press) and the keyboard has been quiet for a moment, meanwhile taking every code from the
// controller and emptying the BIOS's buffer.
void empty_keyboard() {
    uint16_t quiet_ms = 0;
    for (uint16_t waited_ms = 0; waited_ms < kLongestWaitMs && quiet_ms < kQuietMs; ++waited_ms) {
        bool heard = false;
        while (machine::in8(hw::kKeyboardStatusPort) & hw::kOutputBufferFull) {
            machine::in8(hw::kKeyboardDataPort);
            heard = true;
        }
        // The data port keeps the last code, whether this loop or the BIOS took it; 0: none yet.
        const uint8_t last = machine::in8(hw::kKeyboardDataPort);
        const bool key_down = last != 0 && (last & hw::kBreakBit) == 0;
        machine::disable_interrupts();
        const uint16_t tail = machine::far_read16(bios_word(hw::kKeyboardTailWord));
        if (machine::far_read16(bios_word(hw::kKeyboardHeadWord)) != tail) {
            machine::far_write16(bios_word(hw::kKeyboardHeadWord), tail);
            heard = true;
        }
        machine::enable_interrupts();
        quiet_ms = heard || key_down ? 0 : static_cast<uint16_t>(quiet_ms + 1);
        machine::bios_wait_us(1000);
    }
}

void before_terminate() {
    empty_keyboard();
    leave_run_record();
}

}  // namespace

extern "C" [[noreturn]] void zyk_main() {
    clear_run_record();
    at_terminate = before_terminate;
    run_intro();
}
