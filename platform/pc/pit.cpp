#include "platform/pc/pit.h"

#include "platform/pc/pic.h"
#include "platform/pc/speaker.h"

namespace pc {

Pit::Pit() {
    // The BIOS leaves channel 0 in mode 3 with the count 65536: 18.2 interrupts a second.
    channels[0].counting = true;
    period_ = 65536 * kPitClock;
}

void Pit::connect(Bus& bus, Events& events, const Time& clock, Pic& pic, Speaker& speaker) {
    bus.answer(kChannel0Port, kControlPort, *this, Bus::Access::writes);
    events_ = &events;
    slot_ = events.add(*this);
    clock_ = &clock;
    pic_ = &pic;
    speaker_ = &speaker;
    // The first edge, a period after the BIOS started the channel at power-on.
    move_edge(period_);
}

void Pit::write(uint16_t port, uint8_t value) {
    if (port == kControlPort) {
        const int channel = value >> 6;
        if (channel == 3 || (value & kAccessBits) == 0) {
            // Read-back and latch commands: nothing here reads a count. The speaker still
            // looks at channel 2 once more, as after any control word for it.
            if (channel == 2) speaker_->channel2_changed();
            return;
        }
        if (channel == 2) return control_channel2(value, *clock_);
        set_control(channels[channel], value);
        if (channel == 0) move_edge(kNever);
        return;
    }
    const int channel = port - kChannel0Port;
    PitChannel& c = channels[channel];
    uint32_t count;
    switch (c.access) {
    case 1:
        count = value;
        break;
    case 2:
        count = static_cast<uint32_t>(value) << 8;
        break;
    default:
        c.high_byte_next = !c.high_byte_next;
        if (c.high_byte_next) {
            c.low_byte = value;
            // Nothing is loaded yet; the speaker looks at channel 2 once more all the same.
            if (channel == 2) speaker_->channel2_changed();
            return;
        }
        count = c.low_byte | (static_cast<uint32_t>(value) << 8);
        break;
    }
    if (channel == 2) return load_channel2(count);
    if (channel == 0) return load_channel0(count);
    // Channel 1 refreshes memory: its count is kept and does nothing else.
    load(c, count, *clock_);
}

void Pit::load_channel0(uint32_t count) {
    PitChannel& c = channels[0];
    const Time now = *clock_;
    load(c, count, now);
    const bool periodic = c.mode == 2 || c.mode == 3;
    period_ = periodic ? c.count * kPitClock : 0;
    move_edge(now + c.count * kPitClock);
}

}  // namespace pc
