// The 8253/8254 programmable interval timer: control word decoding and the counts of channels
// 0 and 2. Channel 0 raises interrupt line 0 once per period of its count in modes 2 and 3;
// channel 2 is kept for the speaker.
#pragma once

#include <cstdint>

#include "platform/pc/clock.h"

namespace pc {

struct PitChannel {
    uint8_t mode = 3;
    uint8_t access = 3;         // 1 low byte only, 2 high byte only, 3 low then high
    bool high_byte_next = false;
    uint8_t low_byte = 0;
    uint32_t count = 65536;     // a written 0 means 65536
    bool counting = false;      // a control word stops the channel until its count is written
    Time loaded_at = 0;
};

struct Pit {
    static constexpr uint16_t kChannel0Port = 0x40;
    static constexpr uint16_t kChannel2Port = 0x42;
    static constexpr uint16_t kControlPort = 0x43;

    PitChannel channels[3];
    Time next_irq0 = kNever;    // the next rising edge of channel 0's output

    Pit();
    void write(uint16_t port, uint8_t value, Time now);
    // Called when next_irq0 is due: schedules the following edge.
    void irq0_raised() { next_irq0 = irq0_period_ != 0 ? next_irq0 + irq0_period_ : kNever; }
    uint32_t divisor(int channel) const { return channels[channel].count; }

private:
    void load(int channel, uint32_t count, Time now);
    // From one edge of channel 0 to the next, as its mode and count give it when loaded; 0:
    // the mode raises no further edge. Each edge asks for it.
    Time irq0_period_ = 0;
};

}  // namespace pc
