#include "platform/pc/speaker.h"

namespace pc {

void Speaker::catch_up(Time now, Recorder& recorder) {
    if (rises_at > now) return;
    output_high = true;
    const Time at = rises_at;
    rises_at = kNever;
    drive(at, recorder);
}

void Speaker::update(Time now, const PitChannel& channel2, uint8_t port_b, Recorder& recorder) {
    catch_up(now, recorder);
    passed_on = (port_b & kSpeakerDataBit) != 0;
    rises_at = kNever;
    if (channel2.mode == 0) {
        // Counting stops at a control word and restarts with the count. The gate bit is taken
        // as open: the intro opens it before any count it wants heard.
        const Time end = channel2.loaded_at + channel2.count * kPitClock;
        output_high = channel2.counting && end <= now;
        if (channel2.counting && end > now) rises_at = end;
    } else {
        // The square-wave and rate modes are not used for sound here: the output rests high.
        output_high = true;
    }
    drive(now, recorder);
}

void Speaker::drive(Time at, Recorder& recorder) {
    const int32_t next = passed_on ? (output_high ? kAmplitude : -kAmplitude) : 0;
    if (next == level) return;
    level = next;
    recorder.set_level(source, level, level, at);
}

}  // namespace pc
