// The 8253/8254 programmable interval timer: control word decoding and the counts of channels
// 0 and 2. Channel 0 raises interrupt line 0 once per period of its count in modes 2 and 3;
// channel 2 is kept for the speaker. Nothing here reads the counts back: a read of the
// timer's ports finds the open bus.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>

#include "platform/pc/bus.h"
#include "platform/pc/clock.h"
#include "platform/pc/events.h"
#include "platform/pc/pic.h"
#include "platform/pc/speaker.h"
#include "src/machine/hardware.h"

namespace pc {

// What a control word sets comes first, side by side, so that it is one store.
struct PitChannel {
    uint8_t mode = 3;
    uint8_t access = 3;         // 1 low byte only, 2 high byte only, 3 low then high
    bool high_byte_next = false;
    bool counting = false;      // a control word stops the channel until its count is written
    uint8_t low_byte = 0;
    uint32_t count = 65536;     // a written 0 means 65536
    Time loaded_at = 0;
};
static_assert(offsetof(PitChannel, access) == 1 && offsetof(PitChannel, high_byte_next) == 2 &&
                  offsetof(PitChannel, counting) == 3,
              "a control word's fields are four bytes in a row");

class Pit final : public EventSource, public Chip {
public:
    static constexpr uint16_t kChannel0Port = hw::kPitChannel0Port;
    static constexpr uint16_t kChannel2Port = hw::kPitChannel2Port;
    static constexpr uint16_t kControlPort = hw::kPitControlPort;
    static constexpr uint8_t kTimerLine = 0;

    PitChannel channels[3];

    Pit();
    // Channel 0's output drives the controller's line 0; channel 2's drives the speaker.
    void connect(Bus& bus, Events& events, const Time& clock, Pic& pic, Speaker& speaker);
    void write(uint16_t port, uint8_t value) override;
    // The speaker's pulse of an interrupt routine as its two writes: channel 2's control
    // word, then its count. A control word of mode 0 that loads the count's low byte alone
    // leaves the channel awaiting that count, so the pair is taken inline without asking the
    // channel's state; any other pair as its two writes, the chip's own way. `now` is the
    // clock's time, which the caller has at hand.
    [[gnu::always_inline]] void pulse_from_routine(uint8_t control, uint8_t count, Time now) {
        if (control == kPulseControl) [[likely]] {
            control_channel2(control, now);
            return load_channel2_after_control(count, now);
        }
        write(kControlPort, control);
        write(kChannel2Port, count);
    }
    // A rising edge of channel 0: line 0 goes up and the following edge is scheduled. Inline:
    // while music plays, nearly every event is one.
    void take_event() override {
        move_edge(period_ != 0 ? next_edge() + period_ : kNever);
        pic_->raise(kTimerLine);
    }
    // The next rising edge of channel 0's output; kNever when none comes. The schedule's entry
    // is the one place that holds it, so that an edge is one store.
    Time next_edge() const { return events_->due(slot_); }
    // From one edge to the next; 0 when the mode raises no further edge. It changes only where
    // channel 0 is loaded, which also moves its edge in the schedule.
    Time period() const { return period_; }
    // How many edges rise by `last`, from the next on, while the period stays as it is.
    uint64_t edges_by(Time last) const {
        const Time next = next_edge();
        return next > last || period_ == 0 ? 0 : (last - next) / period_ + 1;
    }
    // The edge at `edge`, the next, which the run has at hand, served by a run of timer edges
    // (Pc::take_timer_edges), which acknowledges its request as it rises and so leaves the
    // controller as it was: only the following edge is scheduled, and returned. `schedule` is
    // the one the PIT is connected to, which the run holds as its own member: reached from
    // there rather than through the PIT's pointer, which the routine's call could change, it
    // costs an edge no load. `stays_first`: the run knows the following edge is due before
    // every other event, so that the schedule keeps its order as it is and the run goes on.
    Time serve_edge_at_once(Time edge, Events& schedule, bool stays_first) {
        assert(&schedule == events_ && edge == schedule.due(slot_));
        const Time following = edge + period_;
        if (stays_first) {
            schedule.advance_first(slot_, following);
        } else {
            schedule.set(slot_, following);
        }
        return following;
    }
    uint32_t divisor(int channel) const { return channels[channel].count; }
    int slot() const { return slot_; }

private:
    static constexpr uint8_t kAccessBits = 0x30;
    // Channel 2, the count's low byte alone, mode 0, binary.
    static constexpr uint8_t kPulseControl = 0x90;

    // A control word that names a channel and how its count is written.
    [[gnu::always_inline]] static void set_control(PitChannel& c, uint8_t value) {
        c.mode = (value >> 1) & 7;
        if (c.mode > 5) c.mode &= 3;  // modes 6 and 7 are aliases of 2 and 3
        c.access = (value & kAccessBits) >> 4;
        c.high_byte_next = false;
        c.counting = false;
    }
    // Counting stops at the control word: in mode 0 the output goes low until a count has
    // run out; the square-wave and rate modes are not used for sound here, and their output
    // rests high.
    [[gnu::always_inline]] void control_channel2(uint8_t value, Time now) {
        PitChannel& c = channels[2];
        set_control(c, value);
        speaker_->channel2_control(now, c.mode != 0);
    }
    [[gnu::always_inline]] static void load(PitChannel& c, uint32_t count, Time now) {
        if (count == 0) [[unlikely]] count = 65536;  // a written 0 means 65536
        c.count = count;
        c.counting = true;
        c.loaded_at = now;
    }
    // The gate bit is taken as open: the intro opens it before any count it wants heard.
    [[gnu::always_inline]] void load_channel2(uint32_t count) {
        PitChannel& c = channels[2];
        const Time now = *clock_;
        load(c, count, now);
        if (c.mode == 0) return speaker_->channel2_output(now, false, now + c.count * kPitClock);
        speaker_->channel2_output(now, true, kNever);
    }
    // The first count after a mode 0 control word: the output, low since the control word,
    // stays low until the count has run out, and nothing else about it changes.
    [[gnu::always_inline]] void load_channel2_after_control(uint32_t count, Time now) {
        PitChannel& c = channels[2];
        load(c, count, now);
        speaker_->channel2_low_until(now + c.count * kPitClock);
    }
    void load_channel0(uint32_t count);
    void move_edge(Time at) { events_->set(slot_, at); }
    // From one edge of channel 0 to the next, as its mode and count give it when loaded; 0:
    // the mode raises no further edge. Each edge asks for it.
    Time period_ = 0;
    Events* events_ = nullptr;
    int slot_ = 0;
    const Time* clock_ = nullptr;
    Pic* pic_ = nullptr;
    Speaker* speaker_ = nullptr;
};

}  // namespace pc
