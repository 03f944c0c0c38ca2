// The 8253/8254 programmable interval timer: control word decoding and the counts of channels
// 0 and 2. Channel 0 raises interrupt line 0 once per period of its count in modes 2 and 3;
// channel 2 is kept for the speaker. Nothing here reads the counts back: a read of the
// timer's ports finds the open bus.
#pragma once

#include <cstdint>

#include "platform/pc/bus.h"
#include "platform/pc/clock.h"
#include "platform/pc/events.h"
#include "platform/pc/pic.h"
#include "src/machine/hardware.h"

namespace pc {

struct Speaker;

struct PitChannel {
    uint8_t mode = 3;
    uint8_t access = 3;         // 1 low byte only, 2 high byte only, 3 low then high
    bool high_byte_next = false;
    uint8_t low_byte = 0;
    uint32_t count = 65536;     // a written 0 means 65536
    bool counting = false;      // a control word stops the channel until its count is written
    Time loaded_at = 0;
};

struct Pit final : EventSource, Chip {
    static constexpr uint16_t kChannel0Port = hw::kPitChannel0Port;
    static constexpr uint16_t kChannel2Port = hw::kPitChannel2Port;
    static constexpr uint16_t kControlPort = hw::kPitControlPort;
    static constexpr uint8_t kTimerLine = 0;

    PitChannel channels[3];
    Time next_irq0 = kNever;    // the next rising edge of channel 0's output

    Pit();
    // Channel 0's output drives the controller's line 0; channel 2's drives the speaker.
    void connect(Bus& bus, Events& events, const Time& clock, Pic& pic, Speaker& speaker);
    void write(uint16_t port, uint8_t value) override;
    // A rising edge of channel 0: line 0 goes up and the following edge is scheduled. Inline:
    // while music plays, nearly every event is one.
    void take_event() override {
        next_irq0 = irq0_period_ != 0 ? next_irq0 + irq0_period_ : kNever;
        irq0_moved();
        pic_->raise(kTimerLine);
    }
    // From one edge to the next; 0 when the mode raises no further edge. It changes only where
    // channel 0 is loaded, which also moves its edge in the schedule.
    Time period() const { return irq0_period_; }
    uint32_t divisor(int channel) const { return channels[channel].count; }
    int slot() const { return slot_; }

private:
    void load(int channel, uint32_t count, Time now);
    void irq0_moved() {
        if (events_) events_->set(slot_, next_irq0);
    }
    // From one edge of channel 0 to the next, as its mode and count give it when loaded; 0:
    // the mode raises no further edge. Each edge asks for it.
    Time irq0_period_ = 0;
    Events* events_ = nullptr;
    int slot_ = 0;
    const Time* clock_ = nullptr;
    Pic* pic_ = nullptr;
    Speaker* speaker_ = nullptr;
};

}  // namespace pc
