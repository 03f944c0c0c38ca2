// The BIOS of the virtual PC, a unit beside DOS: the vector table and data area as it leaves
// them at the DOS prompt, its own interrupt routines at fixed addresses of its ROM, the
// services the intro calls (mode set, display combination code, wait) and the teletype output
// that DOS's console goes through.
#pragma once

#include <cstdint>

#include "src/machine/hardware.h"
#include "src/machine/machine.h"

namespace pc {

class Pc;

class Bios {
public:
    static constexpr machine::FarPtr kTimerRoutine{0xF000, 0xFEA5};
    static constexpr machine::FarPtr kKeyboardRoutine{0xF000, 0xE987};
    static constexpr machine::FarPtr kIrqRoutine{0xF000, 0xFF23};  // EOI for unclaimed lines
    static constexpr machine::FarPtr kIretRoutine{0xF000, 0xFF53};

    static constexpr uint16_t kDataSegment = hw::kBiosDataSegment;
    static constexpr uint16_t kVideoModeByte = hw::kVideoModeByte;

    explicit Bios(Pc& pc) : pc_(pc) {}

    // The vectors, the data area and the text screen as the BIOS leaves them.
    void set_up();
    // Runs the BIOS's routine at `routine` for `vector`; a fault Stop when there is none.
    void run_routine(machine::FarPtr routine, uint8_t vector);

    void set_video_mode(uint8_t mode);
    uint8_t read_display_combination();
    void wait_us(uint32_t microseconds);
    // Teletype output: the console's bytes on the text screen.
    void teletype(uint8_t character);

private:
    Pc& pc_;
};

}  // namespace pc
