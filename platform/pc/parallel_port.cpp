#include "platform/pc/parallel_port.h"

namespace pc {

void ParallelPort::attach(uint16_t base_port, Recorder& recorder) {
    base = base_port;
    if (base != 0) source = recorder.add_source();
}

void ParallelPort::write_control(uint8_t value, Time now, Recorder& recorder) {
    control = value;
    if (value & kStrobeBit) {
        stereo = true;
        first_side = data;
    } else if (stereo) {
        second_side = data;
    }
    if (stereo) drive(now, recorder);
}

void ParallelPort::drive(Time now, Recorder& recorder) const {
    if (stereo) {
        recorder.set_level(source, level(first_side), level(second_side), now);
    } else {
        recorder.set_level(source, level(data), level(data), now);
    }
}

}  // namespace pc
