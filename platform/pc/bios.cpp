/*
 * Keeps the BIOS's state in the machine's memory: set_up fills the vector table and data area, and
 * from then on the tick count and the cursor are read from segment kBiosData at each use and
 * written back, so a program that changes them there is obeyed. run_routine does the work of a ROM
 * routine in C++, recognising it by address. The teletype asks the VGA for its mode, not the mode
 * byte in the data area.
 */
#include "platform/pc/bios.h"

#include <algorithm>
#include <cstdio>

#include "platform/pc/pc.h"

namespace pc {

namespace {

// The BIOS data area and what lives in it.
constexpr uint16_t kBiosData = Bios::kDataSegment;
constexpr uint16_t kLpt1Word = hw::kLpt1Word;
constexpr uint16_t kLpt2Word = hw::kLpt2Word;
constexpr uint16_t kEquipmentWord = hw::kEquipmentWord;
constexpr uint16_t kCursorWord = hw::kCursorWord;
constexpr uint16_t kTickDword = hw::kTickDword;
constexpr uint32_t kTicksPerDay = 0x1800B0;
// The services as the trace names them: interrupt number and AH:AL or AX.
constexpr uint16_t kBiosVideoMode = 0x1000;
constexpr uint16_t kBiosDisplayCombination = 0x101A;
constexpr uint16_t kBiosWait = 0x1586;
constexpr uint8_t kDisplayCombinationSupported = 0x1A;
constexpr int kTextColumns = 80;
constexpr int kTextRows = 25;
constexpr uint8_t kTextAttribute = 0x07;

}  // namespace

void Bios::set_up() {
    for (int v = 0; v < 256; ++v) {
        machine::FarPtr routine = kIretRoutine;
        // Vectors 0x08 to 0x0F are the first interrupt controller's lines. Each needs a routine
        // that ends the interrupt, or the controller would hold back that line and those of lower
        // priority; the other vectors start at a plain return.
        if (v == 0x08) routine = kTimerRoutine;
        else if (v == 0x09) routine = kKeyboardRoutine;
        else if (v > 0x09 && v <= 0x0F) routine = kIrqRoutine;
        pc_.dos().set_vector(static_cast<uint8_t>(v), routine);
    }
    Memory& memory = pc_.memory();
    const Config& config = pc_.config();
    memory.write16(kBiosData, kLpt1Word, config.lpt1);
    memory.write16(kBiosData, kLpt2Word, config.lpt2);
    const uint16_t printers = static_cast<uint16_t>((config.lpt1 != 0) + (config.lpt2 != 0));
    // Bits 14 and 15 hold the number of printer ports, so two ports give 0x8020 and one gives
    // 0x4020.
    memory.write16(kBiosData, kEquipmentWord, static_cast<uint16_t>(0x0020 | (printers << 14)));
    pc_.vga().set_mode(3, memory);
    memory.write8(linear(kBiosData, kVideoModeByte), 3);
}

void Bios::run_routine(machine::FarPtr routine, uint8_t vector) {
    Memory& memory = pc_.memory();
    if (same_address(routine, kTimerRoutine)) {
        uint32_t ticks = memory.read16(kBiosData, kTickDword) | (uint32_t{memory.read16(kBiosData, kTickDword + 2)} << 16);
        // The count runs from 0 to 0x1800AF; the tick after that starts the next day at 0.
        ticks = ticks + 1 >= kTicksPerDay ? 0 : ticks + 1;
        memory.write16(kBiosData, kTickDword, static_cast<uint16_t>(ticks));
        memory.write16(kBiosData, kTickDword + 2, static_cast<uint16_t>(ticks >> 16));
        pc_.port_out(hw::kPicCommandPort, hw::kNonSpecificEoi);
    } else if (same_address(routine, kKeyboardRoutine)) {
        // The byte is dropped: the read is made for its effect on the keyboard controller, which
        // then counts its byte as taken.
        pc_.port_in(hw::kKeyboardDataPort);
        pc_.port_out(hw::kPicCommandPort, hw::kNonSpecificEoi);
    } else if (same_address(routine, kIrqRoutine)) {
        pc_.port_out(hw::kPicCommandPort, hw::kNonSpecificEoi);
    } else if (!same_address(routine, kIretRoutine)) {
        char where[64];
        snprintf(where, sizeof where, "interrupt 0x%02X leads to %04X:%04X, where no routine is", vector,
                 routine.segment, routine.offset);
        throw Stop{StopReason::fault, where};
    }
}

void Bios::set_video_mode(uint8_t mode) {
    if (pc_.tracing) pc_.trace_service(kBiosVideoMode, mode);
    // Another mode is traced but changes nothing: the VGA, the mode byte and the cursor stay as
    // they were.
    if (mode != 3 && mode != 0x13) return;  // the modes the intro uses are all this VGA models
    Memory& memory = pc_.memory();
    pc_.vga().set_mode(mode, memory);
    memory.write8(linear(kBiosData, kVideoModeByte), mode);
    memory.write16(kBiosData, kCursorWord, 0);
}

uint8_t Bios::read_display_combination() {
    if (pc_.tracing) pc_.trace_service(kBiosDisplayCombination, 0);
    // A BIOS without the service returns with AX as it was called: AL still 0.
    return pc_.config().vga_bios ? kDisplayCombinationSupported : 0;
}

void Bios::wait_us(uint32_t microseconds) {
    // The trace keeps the low 16 bits only, so a wait of 100000 shows as 34464; the time spent
    // below is the full value.
    if (pc_.tracing) pc_.trace_service(kBiosWait, static_cast<uint16_t>(microseconds));
    pc_.spend(static_cast<Time>(microseconds) * kMicrosecond);
}

void Bios::teletype(uint8_t character) {
    // The host gets every byte, control codes included, even in a graphics mode, where the screen
    // part is skipped.
    if (pc_.host().console_out) pc_.host().console_out(character);
    if (pc_.vga().mode != 3) return;
    Memory& memory = pc_.memory();
    // Row in the high byte, column in the low: 0x0A05 is row 10, column 5.
    uint16_t cursor = memory.read16(kBiosData, kCursorWord);
    int column = cursor & 0xFF;
    int row = cursor >> 8;
    switch (character) {
    case '\r': column = 0; break;
    case '\n': ++row; break;
    // Backspace only moves the cursor: the character stays, and column 0 is the stop.
    case '\b': column = std::max(column - 1, 0); break;
    case 7: break;  // the bell
    default: {
        const uint32_t cell = kTextScreen + static_cast<uint32_t>((row * kTextColumns + column) * 2);
        memory.write8(cell, character);
        memory.write8(cell + 1, kTextAttribute);
        if (++column == kTextColumns) {
            column = 0;
            ++row;
        }
        break;
    }
    }
    // Reached by a line feed on the last row or by a character in its last column. Rows 1 to 24
    // move up one; the copy runs forwards, which is right for overlapping ranges when the
    // destination comes first.
    if (row == kTextRows) {
        std::copy(memory.bytes.begin() + kTextScreen + kTextColumns * 2,
                  memory.bytes.begin() + kTextScreen + kTextColumns * kTextRows * 2,
                  memory.bytes.begin() + kTextScreen);
        for (int c = 0; c < kTextColumns; ++c) {
            // A space in the low byte, kTextAttribute's value in the high one.
            memory.write16(kTextScreen + static_cast<uint32_t>(((kTextRows - 1) * kTextColumns + c) * 2), 0x0720);
        }
        row = kTextRows - 1;
    }
    memory.write16(kBiosData, kCursorWord, static_cast<uint16_t>(row << 8 | column));
}

}  // namespace pc
