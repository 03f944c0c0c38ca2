#include "platform/pc/speaker.h"

#include "platform/pc/pit.h"

namespace pc {

void Speaker::connect(Bus& bus, const Time& clock, const PitChannel& channel2, Recorder& recorder) {
    bus.answer(kPortB, *this, Bus::Access::both);
    clock_ = &clock;
    channel2_ = &channel2;
    recorder_ = &recorder;
    source = recorder.add_source(Output::speaker);
}

// catch_up, then drive, written out: the control word of every sample comes here to hear the
// last pulse rise and the next one fall, and the two levels follow from one swing.
[[gnu::noinline]] void Speaker::change_output(Time now, bool high, Time rises) {
    const int32_t swing = passed_on ? kAmplitude : 0;
    const Time rose_at = rises_at;
    output_high = high;
    rises_at = rises;
    if (rose_at <= now && level != swing) {
        level = swing;
        recorder_->set_level(source, swing, swing, rose_at);
    }
    const int32_t next = high ? swing : -swing;
    if (next == level) return;
    level = next;
    recorder_->set_level(source, next, next, now);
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

}  // namespace pc
