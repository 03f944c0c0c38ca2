// The internal speaker: driven by PIT channel 2's output while port 0x61 bit 1 passes it on.
// In mode 0 the output goes low with the control word and high once the count written after
// it has run out, so each sample the intro loads is one pulse whose width sets the level the
// cone averages to.
#pragma once

#include <cstdint>

#include "platform/pc/clock.h"
#include "platform/pc/pit.h"
#include "platform/pc/recorder.h"

namespace pc {

struct Speaker {
    static constexpr uint8_t kGateBit = 0x01;        // port 0x61: PIT channel 2 counts
    static constexpr uint8_t kSpeakerDataBit = 0x02; // port 0x61: its output reaches the speaker
    static constexpr int32_t kAmplitude = 8192;

    int source = -1;
    bool output_high = false;  // PIT channel 2's output as last seen
    bool passed_on = false;    // port 0x61 bit 1
    Time rises_at = kNever;    // a mode 0 count running out
    int32_t level = 0;

    void attach(Recorder& recorder) { source = recorder.add_source(); }
    // After a write to PIT channel 2, its control word, or port 0x61.
    void update(Time now, const PitChannel& channel2, uint8_t port_b, Recorder& recorder);
    // Lets a count that ran out by `now` raise the output at the moment it did.
    void catch_up(Time now, Recorder& recorder);

private:
    void drive(Time at, Recorder& recorder);
};

}  // namespace pc
