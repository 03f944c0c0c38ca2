#include "platform/pc/speaker.h"

namespace pc {

void Speaker::connect(Bus& bus, const Time& clock, const PitChannel& channel2, Recorder& recorder) {
    bus.answer(kPortB, *this, Bus::Access::both);
    clock_ = &clock;
    channel2_ = &channel2;
    recorder_ = &recorder;
    source = recorder.add_source();
}

void Speaker::catch_up(Time now) {
    if (rises_at > now) return;
    output_high = true;
    const Time at = rises_at;
    rises_at = kNever;
    drive(at);
}

void Speaker::update() {
    const Time now = *clock_;
    catch_up(now);
    passed_on = (port_b & kSpeakerDataBit) != 0;
    rises_at = kNever;
    const PitChannel& channel2 = *channel2_;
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
    drive(now);
}

void Speaker::drive(Time at) {
    const int32_t next = passed_on ? (output_high ? kAmplitude : -kAmplitude) : 0;
    if (next == level) return;
    level = next;
    recorder_->set_level(source, level, level, at);
}

}  // namespace pc
