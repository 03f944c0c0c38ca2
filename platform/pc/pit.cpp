#include "platform/pc/pit.h"

#include "platform/pc/pic.h"
#include "platform/pc/speaker.h"

namespace pc {

Pit::Pit() {
    // The BIOS leaves channel 0 in mode 3 with the count 65536: 18.2 interrupts a second.
    channels[0].counting = true;
    irq0_period_ = 65536 * kPitClock;
    next_irq0 = irq0_period_;
}

void Pit::connect(Bus& bus, Events& events, const Time& clock, Pic& pic, Speaker& speaker) {
    bus.answer(kChannel0Port, kControlPort, *this, Bus::Access::writes);
    events_ = &events;
    slot_ = events.add(*this);
    clock_ = &clock;
    pic_ = &pic;
    speaker_ = &speaker;
    irq0_moved();
}

void Pit::write(uint16_t port, uint8_t value) {
    const Time now = *clock_;
    if (port == kControlPort) {
        const int channel = value >> 6;
        const uint8_t access = (value >> 4) & 3;
        if (channel == 3 || access == 0) {
            // Read-back and latch commands: nothing here reads a count. The speaker still
            // looks at channel 2 once more, as after any control word for it.
            if (channel == 2) speaker_->channel2_changed();
            return;
        }
        PitChannel& c = channels[channel];
        c.mode = (value >> 1) & 7;
        if (c.mode > 5) c.mode &= 3;  // modes 6 and 7 are aliases of 2 and 3
        c.access = access;
        c.high_byte_next = false;
        c.counting = false;
        if (channel == 0) {
            next_irq0 = kNever;
            irq0_moved();
        }
        if (channel == 2) speaker_->channel2_changed();
        return;
    }
    const int channel = port - kChannel0Port;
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
    if (channel == 2) speaker_->channel2_changed();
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
        irq0_moved();
    }
}

}  // namespace pc
