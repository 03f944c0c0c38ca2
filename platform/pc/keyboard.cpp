/*
 * Scan codes wait in a time-ordered queue whose front sets the time of this chip's slot in the
 * event schedule; once the clock reaches it, the code moves to the data register and the interrupt
 * line is raised.
 */
#include "platform/pc/keyboard.h"

#include <algorithm>

#include "platform/pc/pic.h"

namespace pc {

void Keyboard::connect(Bus& bus, Events& events, const Time& clock, Pic& pic) {
    bus.answer(kDataPort, *this, Bus::Access::reads);
    bus.answer(kStatusPort, *this, Bus::Access::reads);
    schedule_ = &events;
    slot_ = events.add(*this);
    clock_ = &clock;
    pic_ = &pic;
    moved();
}

void Keyboard::schedule(Time at, uint8_t scan_code) {
    // Codes given the same time stay in the order they were queued.
    const auto later = std::upper_bound(events_.begin(), events_.end(), at,
                                        [](Time t, const Event& e) { return t < e.at; });
    events_.insert(later, Event{at, scan_code});
    moved();
}

void Keyboard::take_event() {
    while (!events_.empty() && events_.front().at <= *clock_) {
        data = events_.front().scan_code;
        events_.pop_front();
        pic_->raise(kKeyboardLine);
    }
    moved();
}

}  // namespace pc
