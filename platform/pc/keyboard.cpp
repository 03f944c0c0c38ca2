#include "platform/pc/keyboard.h"

#include <algorithm>

namespace pc {

void Keyboard::schedule(Time at, uint8_t scan_code) {
    const auto later = std::upper_bound(events_.begin(), events_.end(), at,
                                        [](Time t, const Event& e) { return t < e.at; });
    events_.insert(later, Event{at, scan_code});
    next_at_ = events_.front().at;
}

void Keyboard::deliver_next() {
    data = events_.front().scan_code;
    events_.pop_front();
    next_at_ = events_.empty() ? kNever : events_.front().at;
}

}  // namespace pc
