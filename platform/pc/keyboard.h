// The keyboard controller's data port: the last scan code the keyboard sent (make codes on a
// press, the same code + 0x80 on a release). Each code raises interrupt line 1.
#pragma once

#include <cstdint>
#include <deque>

#include "platform/pc/clock.h"

namespace pc {

struct Keyboard {
    static constexpr uint16_t kDataPort = 0x60;
    static constexpr uint16_t kStatusPort = 0x64;
    static constexpr uint8_t kEscapeMake = 0x01;
    static constexpr uint8_t kBreakBit = 0x80;

    struct Event {
        Time at;
        uint8_t scan_code;
    };

    uint8_t data = 0;
    // Queues a scan code for the given time, keeping the queue ordered.
    void schedule(Time at, uint8_t scan_code);
    // Asked once per timer edge: kept in a field rather than read from the queue.
    Time next_event() const { return next_at_; }
    // The due event's code reaches the data port.
    void deliver_next();

private:
    std::deque<Event> events_;  // in time order
    Time next_at_ = kNever;
};

}  // namespace pc
