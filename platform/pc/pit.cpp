#include "platform/pc/pit.h"

namespace pc {

Pit::Pit() {
    // The BIOS leaves channel 0 in mode 3 with the count 65536: 18.2 interrupts a second.
    channels[0].counting = true;
    irq0_period_ = 65536 * kPitClock;
    next_irq0 = irq0_period_;
}

void Pit::write(uint16_t port, uint8_t value, Time now) {
    if (port == kControlPort) {
        const int channel = value >> 6;
        const uint8_t access = (value >> 4) & 3;
        if (channel == 3 || access == 0) return;  // read-back and latch commands: nothing to read
        PitChannel& c = channels[channel];
        c.mode = (value >> 1) & 7;
        if (c.mode > 5) c.mode &= 3;  // modes 6 and 7 are aliases of 2 and 3
        c.access = access;
        c.high_byte_next = false;
        c.counting = false;
        if (channel == 0) next_irq0 = kNever;
        return;
    }
    const int channel = port - kChannel0Port;
    if (channel < 0 || channel > 2) return;
    PitChannel& c = channels[channel];
    switch (c.access) {
    case 1:
        load(channel, value, now);
        break;
    case 2:
        load(channel, static_cast<uint32_t>(value) << 8, now);
        break;
    default:
        if (!c.high_byte_next) {
            c.low_byte = value;
            c.high_byte_next = true;
        } else {
            c.high_byte_next = false;
            load(channel, c.low_byte | (static_cast<uint32_t>(value) << 8), now);
        }
        break;
    }
}

void Pit::load(int channel, uint32_t count, Time now) {
    PitChannel& c = channels[channel];
    c.count = count == 0 ? 65536 : count;
    c.counting = true;
    c.loaded_at = now;
    if (channel == 0) {
        const bool periodic = c.mode == 2 || c.mode == 3;
        irq0_period_ = periodic ? c.count * kPitClock : 0;
        next_irq0 = now + c.count * kPitClock;
    }
}

}  // namespace pc
