// The internal speaker behind system control port B (0x61): driven by PIT channel 2's output
// while bit 1 of the port passes it on. In mode 0 the output goes low with the control word
// and high once the count written after it has run out, so each sample the intro loads is one
// pulse whose width sets the level the cone averages to.
#pragma once

#include <cstdint>

#include "platform/pc/bus.h"
#include "platform/pc/clock.h"
#include "platform/pc/pit.h"
#include "platform/pc/recorder.h"
#include "src/machine/hardware.h"

namespace pc {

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
    // After a write to PIT channel 2 or its control word.
    void channel2_changed() { update(); }
    // Lets a count that ran out by `now` raise the output at the moment it did.
    void catch_up(Time now);

private:
    void update();
    void drive(Time at);

    const Time* clock_ = nullptr;
    const PitChannel* channel2_ = nullptr;
    Recorder* recorder_ = nullptr;
};

}  // namespace pc
