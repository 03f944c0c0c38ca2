// The internal speaker behind system control port B (0x61): driven by PIT channel 2's output
// while bit 1 of the port passes it on. In mode 0 the output goes low with the control word
// and high once the count written after it has run out, so each sample the intro loads is one
// pulse whose width sets the level the cone averages to.
#pragma once

#include <cstdint>

#include "platform/pc/bus.h"
#include "platform/pc/clock.h"
#include "platform/pc/recorder.h"
#include "src/machine/hardware.h"

namespace pc {

struct PitChannel;

struct Speaker final : Chip {
    static constexpr uint16_t kPortB = hw::kPortB;
    static constexpr uint8_t kGateBit = 0x01;        // port 0x61: PIT channel 2 counts
    static constexpr uint8_t kSpeakerDataBit = 0x02; // port 0x61: its output reaches the speaker
    static constexpr int32_t kAmplitude = 8192;

    uint8_t port_b = 0;
    int source = -1;
    bool output_high = false;  // PIT channel 2's output as last seen
    bool passed_on = false;    // port 0x61 bit 1
    Time rises_at = kNever;    // a mode 0 count running out
    int32_t level = 0;

    void connect(Bus& bus, const Time& clock, const PitChannel& channel2, Recorder& recorder);
    uint8_t read(uint16_t) override { return port_b; }
    void write(uint16_t, uint8_t value) override {
        port_b = value;
        update();
    }
    // After a write to PIT channel 2 or its control word that the timer does not say more of.
    void channel2_changed() { update(); }
    // Channel 2's output from `now` on, as a control word or a count sets it: high or low, and
    // when a low one rises by itself (kNever: it stays). The timer routine's two writes of
    // every sample take the two ways inline below: the control word as one pulse for the
    // recorder (channel2_control), the count after it as its rise alone (channel2_low_until).
    // Any other change goes out of line.
    [[gnu::always_inline]] void channel2_output(Time now, bool high, Time rises) {
        if (rises_at <= now || high != output_high) return change_output(now, high, rises);
        rises_at = rises;
    }
    // The first count after a mode 0 control word: the output, low since the control word with
    // no rise due (channel2_control leaves none, nor does update in that state), stays low and
    // rises by itself at `rises`.
    [[gnu::always_inline]] void channel2_low_until(Time rises) { rises_at = rises; }
    // A control word's output, which no count makes rise yet. That of every sample finds the
    // last count run out and the output, heard low, goes low again: the recorder hears one
    // pulse from the rise to now. A level of -kAmplitude means the output is passed on and low.
    [[gnu::always_inline]] void channel2_control(Time now, bool high) {
        if (!high && rises_at <= now && level == -kAmplitude) [[likely]] {
            const Time rose_at = rises_at;
            rises_at = kNever;
            return recorder_->pulse(source, 2 * kAmplitude, rose_at, now);
        }
        channel2_output(now, high, kNever);
    }
    // Lets a count that ran out by `now` raise the output at the moment it did.
    void catch_up(Time now) {
        if (rises_at > now) return;
        output_high = true;
        const Time at = rises_at;
        rises_at = kNever;
        drive(at);
    }

private:
    void update();
    void change_output(Time now, bool high, Time rises);
    void drive(Time at) {
        const int32_t next = passed_on ? (output_high ? kAmplitude : -kAmplitude) : 0;
        if (next == level) return;
        level = next;
        recorder_->set_level(source, level, level, at);
    }

    const Time* clock_ = nullptr;
    const PitChannel* channel2_ = nullptr;
    Recorder* recorder_ = nullptr;
};

}  // namespace pc
