#include "platform/pc/parallel_port.h"

namespace pc {

void ParallelPort::connect(uint16_t base_port, Bus& bus, const Time& clock, Recorder& recorder) {
    base = base_port;
    clock_ = &clock;
    recorder_ = &recorder;
    if (base == 0) return;
    source = recorder.add_source(Output::parallel_port_dac);
    bus.answer(base, *this, Bus::Access::both);
    bus.answer(static_cast<uint16_t>(base + kControlOffset), *this, Bus::Access::both);
}

void ParallelPort::pair(ParallelPort& left, ParallelPort& right) {
    left.partner_ = &right;
    right.partner_ = &left;
    left.heard_left_ = true;
    right.heard_left_ = false;
}

ParallelPort::Wiring ParallelPort::heard() const {
    if (!in_use) return Wiring::unused;
    if (stereo) return Wiring::stereo;
    return partner_ && partner_->in_use ? Wiring::paired : Wiring::alone;
}

void ParallelPort::begin_use() {
    in_use = true;
    if (partner_ && partner_->in_use) {
        for (ParallelPort* box : {this, partner_}) {
            box->left_share = box->heard_left_ ? 1 : 0;
            box->right_share = box->heard_left_ ? 0 : 1;
            box->wiring_ = box->heard();
        }
        // The partner's level moves to its side from now on.
        partner_->drive();
    }
    wiring_ = heard();
    if (!stereo) recorder_->set_level(source, level(data) * left_share, level(data) * right_share, *clock_);
}

void ParallelPort::become_stereo() {
    stereo = true;
    wiring_ = heard();
}

void ParallelPort::drive() const {
    if (stereo) {
        recorder_->set_level(source, first_level_, second_level_, *clock_);
    } else {
        recorder_->set_level(source, level(data) * left_share, level(data) * right_share, *clock_);
    }
}

}  // namespace pc
