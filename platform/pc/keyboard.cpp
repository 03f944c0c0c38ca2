#include "platform/pc/keyboard.h"

#include <algorithm>

namespace pc {

void Keyboard::schedule(Time at, uint8_t scan_code) {
    const auto later = std::upper_bound(events.begin(), events.end(), at,
                                        [](Time t, const Event& e) { return t < e.at; });
    events.insert(later, Event{at, scan_code});
}

void Keyboard::deliver_next() {
    data = events.front().scan_code;
    events.pop_front();
}

}  // namespace pc
