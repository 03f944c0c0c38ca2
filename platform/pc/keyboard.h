// The keyboard controller: the data port holds the last scan code the keyboard sent (make
// codes on a press, the same code + 0x80 on a release), and each code raises interrupt line 1
// at the moment it was scheduled for. The status port reports a passed self-test and no byte
// waiting for the controller.
#pragma once

#include <cstdint>
#include <deque>

#include "platform/pc/bus.h"
#include "platform/pc/clock.h"
#include "platform/pc/events.h"
#include "src/machine/hardware.h"

namespace pc {

class Pic;

struct Keyboard final : Chip, EventSource {
    static constexpr uint16_t kDataPort = hw::kKeyboardDataPort;
    static constexpr uint16_t kStatusPort = hw::kKeyboardStatusPort;
    static constexpr uint8_t kStatus = 0x1C;  // self-test passed, no byte waiting
    static constexpr uint8_t kEscapeMake = 0x01;
    static constexpr uint8_t kBreakBit = hw::kBreakBit;
    static constexpr uint8_t kKeyboardLine = 1;

    struct Event {
        Time at;
        uint8_t scan_code;
    };

    uint8_t data = 0;

    void connect(Bus& bus, Events& events, const Time& clock, Pic& pic);
    uint8_t read(uint16_t port) override { return port == kDataPort ? data : kStatus; }
    // Queues a scan code for the given time, keeping the queue ordered.
    void schedule(Time at, uint8_t scan_code);
    Time next_event() const { return events_.empty() ? kNever : events_.front().at; }
    // Every code due by now reaches the data port, each with its interrupt request.
    void take_event() override;

private:
    void moved() {
        if (schedule_) schedule_->set(slot_, next_event());
    }

    std::deque<Event> events_;  // in time order
    Events* schedule_ = nullptr;
    int slot_ = 0;
    const Time* clock_ = nullptr;
    Pic* pic_ = nullptr;
};

}  // namespace pc
