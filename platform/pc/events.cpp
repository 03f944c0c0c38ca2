/*
 * Keeps each source's next time sorted in order_, with position_ mapping a slot back to its place,
 * so the two must change together. A source joins through add(), and set() leaves to move() what
 * its short cases don't settle. Ties in take_due() end in take_all_due().
 */
#include "platform/pc/events.h"

#include <cstdio>
#include <cstdlib>

namespace pc {

Events::Events() {
    for (Entry& e : order_) e = {kNever, 0};
}

Events::Events(RunGate& gate) : Events() { gate_ = &gate; }

int Events::add(EventSource& source) {
    if (count_ == kMaxSources) {
        std::fprintf(stderr, "the virtual PC has more event sources than its schedule holds\n");
        std::abort();
    }
    gate_->close(RunGate::kSchedule);
    const int slot = count_++;
    sources_[slot] = &source;
    // A new source starts at kNever, last in the order.
    order_[slot] = {kNever, static_cast<uint8_t>(slot)};
    position_[slot] = static_cast<uint8_t>(slot);
    return slot;
}

void Events::move(int slot, int p, Time at) {
    while (p > 0 && order_[p - 1].at > at) {
        order_[p] = order_[p - 1];
        position_[order_[p].slot] = static_cast<uint8_t>(p);
        --p;
    }
    // After a step towards the front, the entry behind is later than `at`, so this loop stops at
    // once.
    while (order_[p + 1].at < at) {
        order_[p] = order_[p + 1];
        position_[order_[p].slot] = static_cast<uint8_t>(p);
        ++p;
    }
    order_[p] = {at, static_cast<uint8_t>(slot)};
    position_[slot] = static_cast<uint8_t>(p);
}

void Events::take_all_due(Time now) {
    for (int slot = 0; slot < count_; ++slot) {
        // The time is read afresh for each slot, since an earlier take_event() may have moved it.
        if (due(slot) <= now) sources_[slot]->take_event();
    }
}

}  // namespace pc
