#include "platform/pc/parallel_port.h"

namespace pc {

void ParallelPort::attach(uint16_t base_port, Recorder& recorder) {
    base = base_port;
    if (base != 0) source = recorder.add_source();
}

void ParallelPort::pair(ParallelPort& left, ParallelPort& right) {
    left.partner_ = &right;
    right.partner_ = &left;
    left.heard_left_ = true;
    right.heard_left_ = false;
}

void ParallelPort::begin_use(Time now, Recorder& recorder) {
    in_use = true;
    if (!partner_ || !partner_->in_use) return;
    for (ParallelPort* box : {this, partner_}) {
        box->left_share = box->heard_left_ ? 1 : 0;
        box->right_share = box->heard_left_ ? 0 : 1;
    }
    // The partner's level moves to its side from now on; this box's own follows in write().
    partner_->drive(now, recorder);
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
        recorder.set_level(source, level(data) * left_share, level(data) * right_share, now);
    }
}

}  // namespace pc
