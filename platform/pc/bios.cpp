// The BIOS of the virtual PC: its vectors and data area, the services the intro calls (mode
// set, display combination code, wait), its own interrupt routines, and the teletype output
// that DOS's console goes through.
#include <algorithm>
#include <cstdio>

#include "platform/pc/pc.h"

namespace pc {

namespace {

// The BIOS data area and what lives in it.
constexpr uint16_t kBiosData = 0x0040;
constexpr uint16_t kLpt1Word = 0x08;
constexpr uint16_t kLpt2Word = 0x0A;
constexpr uint16_t kEquipmentWord = 0x10;
constexpr uint16_t kVideoModeByte = 0x49;
constexpr uint16_t kCursorWord = 0x50;  // column in the low byte, row in the high byte
constexpr uint16_t kTickDword = 0x6C;
constexpr uint32_t kTicksPerDay = 0x1800B0;
constexpr uint16_t kBiosVideoMode = 0x1000;
constexpr uint16_t kBiosDisplayCombination = 0x101A;
constexpr uint16_t kBiosWait = 0x1586;
constexpr uint8_t kDisplayCombinationSupported = 0x1A;
constexpr int kTextColumns = 80;
constexpr int kTextRows = 25;
constexpr uint8_t kTextAttribute = 0x07;

}  // namespace

void Pc::set_up_bios() {
    for (int v = 0; v < 256; ++v) {
        machine::FarPtr routine = kBiosIretRoutine;
        if (v == 0x08) routine = kBiosTimerRoutine;
        else if (v == 0x09) routine = kBiosKeyboardRoutine;
        else if (v > 0x09 && v <= 0x0F) routine = kBiosIrqRoutine;
        dos_.set_vector(static_cast<uint8_t>(v), routine);
    }
    memory_.write16(kBiosData, kLpt1Word, config_.lpt1);
    memory_.write16(kBiosData, kLpt2Word, config_.lpt2);
    const uint16_t printers = static_cast<uint16_t>((config_.lpt1 != 0) + (config_.lpt2 != 0));
    memory_.write16(kBiosData, kEquipmentWord, static_cast<uint16_t>(0x0020 | (printers << 14)));
    vga_.set_mode(3, memory_);
    memory_.write8(linear(kBiosData, kVideoModeByte), 3);
    if (config_.escape_at) keyboard_.schedule(*config_.escape_at, Keyboard::kEscapeMake);
}

void Pc::run_bios_routine(machine::FarPtr routine, uint8_t vector) {
    if (same_address(routine, kBiosTimerRoutine)) {
        uint32_t ticks = memory_.read16(kBiosData, kTickDword) | (uint32_t{memory_.read16(kBiosData, kTickDword + 2)} << 16);
        ticks = ticks + 1 >= kTicksPerDay ? 0 : ticks + 1;
        memory_.write16(kBiosData, kTickDword, static_cast<uint16_t>(ticks));
        memory_.write16(kBiosData, kTickDword + 2, static_cast<uint16_t>(ticks >> 16));
        port_out(Pic::kCommandPort, 0x20);
    } else if (same_address(routine, kBiosKeyboardRoutine)) {
        port_in(Keyboard::kDataPort);
        port_out(Pic::kCommandPort, 0x20);
    } else if (same_address(routine, kBiosIrqRoutine)) {
        port_out(Pic::kCommandPort, 0x20);
    } else if (!same_address(routine, kBiosIretRoutine)) {
        char where[64];
        snprintf(where, sizeof where, "interrupt 0x%02X leads to %04X:%04X, where no routine is", vector,
                 routine.segment, routine.offset);
        throw Stop{StopReason::fault, where};
    }
}

void Pc::bios_set_video_mode(uint8_t mode) {
    if (tracing) trace_service(kBiosVideoMode, mode);
    if (mode != 3 && mode != 0x13) return;  // the modes the intro uses are all this VGA models
    vga_.set_mode(mode, memory_);
    memory_.write8(linear(kBiosData, kVideoModeByte), mode);
    memory_.write16(kBiosData, kCursorWord, 0);
}

uint8_t Pc::bios_read_display_combination() {
    if (tracing) trace_service(kBiosDisplayCombination, 0);
    // A BIOS without the service returns with AX as it was called: AL still 0.
    return config_.vga_bios ? kDisplayCombinationSupported : 0;
}

void Pc::bios_wait_us(uint32_t microseconds) {
    if (tracing) trace_service(kBiosWait, static_cast<uint16_t>(microseconds));
    spend(static_cast<Time>(microseconds) * kMicrosecond);
}

void Pc::teletype(uint8_t character) {
    if (host_.console_out) host_.console_out(character);
    if (vga_.mode != 3) return;
    uint16_t cursor = memory_.read16(kBiosData, kCursorWord);
    int column = cursor & 0xFF;
    int row = cursor >> 8;
    switch (character) {
    case '\r': column = 0; break;
    case '\n': ++row; break;
    case '\b': column = std::max(column - 1, 0); break;
    case 7: break;  // the bell
    default: {
        const uint32_t cell = kTextScreen + static_cast<uint32_t>((row * kTextColumns + column) * 2);
        memory_.write8(cell, character);
        memory_.write8(cell + 1, kTextAttribute);
        if (++column == kTextColumns) {
            column = 0;
            ++row;
        }
        break;
    }
    }
    if (row == kTextRows) {
        std::copy(memory_.bytes.begin() + kTextScreen + kTextColumns * 2,
                  memory_.bytes.begin() + kTextScreen + kTextColumns * kTextRows * 2,
                  memory_.bytes.begin() + kTextScreen);
        for (int c = 0; c < kTextColumns; ++c) {
            memory_.write16(kTextScreen + static_cast<uint32_t>(((kTextRows - 1) * kTextColumns + c) * 2), 0x0720);
        }
        row = kTextRows - 1;
    }
    memory_.write16(kBiosData, kCursorWord, static_cast<uint16_t>(row << 8 | column));
}

}  // namespace pc
