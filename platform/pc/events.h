// The schedule of what falls due: every chip that makes something happen at a moment of its
// own (a timer edge, the vertical retrace, a card's DMA fetch, a key, the host's poll) is a
// source with the time of its next event. When time passes, the machine takes the events in
// time order; events due at the same moment are all taken, in the order the sources were
// added, before the processor takes the interrupts they raised.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>

#include "platform/pc/clock.h"
#include "platform/pc/run_gate.h"

namespace pc {

class EventSource {
public:
    // Called when the source's time has come: does what happens then and sets the next time.
    virtual void take_event() = 0;

protected:
    ~EventSource() = default;
};

class Events {
public:
    static constexpr int kMaxSources = 8;

    Events();
    // Every move of a source's event closes the gate of the runs of timer edges: the moved
    // event may now be due before the next edge.
    explicit Events(RunGate& gate);
    // Sources taken first at a tie are added first; the index is the source's slot.
    int add(EventSource& source);
    // The source's next event is at `at` (kNever: none). The sources are kept in time order;
    // most moves keep the first in its place or swap the first two, and those are taken
    // inline, the rest walk the order out of line.
    [[gnu::always_inline]] void set(int slot, Time at) {
        gate_->close(RunGate::kSchedule);
        int p = position_[slot];
        if (p == 0) {
            if (order_[1].at >= at) {
                order_[0].at = at;
                return;
            }
            if (order_[2].at >= at) {
                order_[0] = order_[1];
                position_[order_[0].slot] = 0;
                order_[1] = {at, static_cast<uint8_t>(slot)};
                position_[slot] = 1;
                return;
            }
        }
        move(slot, p, at);
    }
    // The first source's event moves on to `at`, still before the second's: the order stays
    // as it is, and nothing a run of timer edges asks about has changed. The source that is
    // first says so; debug builds check it.
    void advance_first([[maybe_unused]] int slot, Time at) {
        assert(position_[slot] == 0 && at < order_[1].at);
        order_[0].at = at;
    }
    Time due(int slot) const { return order_[position_[slot]].at; }
    Time next() const { return order_[0].at; }

    // When the second event is due: the first is due alone at any time before it.
    Time second() const { return order_[1].at; }
    // The slot of the second, and when the third is due: a card's fetch between timer edges.
    int second_slot() const { return order_[1].slot; }
    Time third() const { return order_[2].at; }
    // The slot whose event is due alone at `now`, or -1 when several are.
    int alone(Time now) const { return order_[1].at > now ? order_[0].slot : -1; }
    // Takes what is due at `now`: the one event alone, or every source due, in slot order.
    void take_due(Time now) {
        if (order_[1].at > now) return sources_[order_[0].slot]->take_event();
        take_all_due(now);
    }

private:
    void take_all_due(Time now);
    // The rest of set(), out of line: the walk along the order from position p.
    void move(int slot, int p, Time at);

    struct Entry {
        Time at;
        uint8_t slot;
    };
    EventSource* sources_[kMaxSources] = {};
    uint8_t position_[kMaxSources] = {};
    // In time order, then one entry at kNever more than there are sources, which ends every
    // walk along the order.
    Entry order_[kMaxSources + 1];
    int count_ = 0;
    RunGate* gate_ = &unread_run_gate;
};

}  // namespace pc
