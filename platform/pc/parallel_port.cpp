/*
 * Turns register writes into levels on a recorder source, stamped with the clock. The first data
 * write settles whether the box plays alone or shares the sides with its partner; a raised strobe
 * makes it stereo for good.
 */
#include "platform/pc/parallel_port.h"

namespace pc {

void ParallelPort::connect(uint16_t base_port, Bus& bus, const Time& clock, Recorder& recorder) {
    base = base_port;
    clock_ = &clock;
    recorder_ = &recorder;
    if (base == 0) return;
    source = recorder.add_source();
    bus.answer(base, *this, Bus::Access::both);
    bus.answer(static_cast<uint16_t>(base + kControlOffset), *this, Bus::Access::both);
}

void ParallelPort::pair(ParallelPort& left, ParallelPort& right) {
    left.partner_ = &right;
    right.partner_ = &left;
    left.heard_left_ = true;
    right.heard_left_ = false;
}

void ParallelPort::begin_use() {
    in_use = true;
    if (!partner_ || !partner_->in_use) {
        // A stereo box must not count as alone, or its data writes would sound before a strobe
        // latches them.
        alone_ = !stereo;
        return;
    }
    for (ParallelPort* box : {this, partner_}) {
        box->left_share = box->heard_left_ ? 1 : 0;
        box->right_share = box->heard_left_ ? 0 : 1;
        box->alone_ = false;
    }
    // The partner's level moves to its side from now on; this box's own follows in write_data().
    partner_->drive();
}

void ParallelPort::write_data_shared() {
    if (!in_use) begin_use();
    // Paired on the left, 0xC0 gives (192 - 128) * 128 = 8192 left and 0 right.
    if (!stereo) recorder_->set_level(source, level(data) * left_share, level(data) * right_share, *clock_);
}

void ParallelPort::write_control(uint8_t value) {
    control = value;
    if (value & kStrobeBit) {
        stereo = true;
        alone_ = false;
        // Every control write with the bit set latches again, not only a rising strobe.
        first_side = data;
    } else if (stereo) {
        second_side = data;
    }
    if (stereo) drive();
}

void ParallelPort::drive() const {
    if (stereo) {
        recorder_->set_level(source, level(first_side), level(second_side), *clock_);
    } else {
        recorder_->set_level(source, level(data) * left_share, level(data) * right_share, *clock_);
    }
}

}  // namespace pc
