/*
 * Chooses how a port's DAC is heard and gives the recorder its levels. The first data write leads
 * to begin_use and the first raised strobe to become_stereo. Both bring wiring_ up to date before
 * drive, which places the level by it.
 */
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

ParallelPort::Wiring ParallelPort::heard_in_use() const {
    if (stereo) return Wiring::stereo;
    if (!partner_ || !partner_->in_use()) return Wiring::alone;
    return heard_left_ ? Wiring::left_of_pair : Wiring::right_of_pair;
}

void ParallelPort::begin_use() {
    // Set before the partner is asked, whose heard_in_use must already find this box in use.
    wiring_ = heard_in_use();
    if (partner_ && partner_->in_use()) {
        // The partner's level moves to its side from now on.
        partner_->wiring_ = partner_->heard_in_use();
        partner_->drive();
    }
    // A stereo box is heard through its latches, which the strobe has set already.
    if (!stereo) drive();
}

void ParallelPort::become_stereo() {
    stereo = true;
    first_side = data;
    // A box with no data written stays unused, so its first write still reaches begin_use and
    // moves the partner to its side.
    if (in_use()) wiring_ = Wiring::stereo;
    drive();
}

void ParallelPort::drive() const {
    if (stereo) return recorder_->set_level(source, level(first_side), level(second_side), *clock_);
    // A byte of 0xC0 gives (192 - 128) * 128 = 8192, and 0x80 gives 0.
    const int32_t lines = level(data);
    if (wiring_ == Wiring::left_of_pair) return recorder_->set_level(source, lines, 0, *clock_);
    if (wiring_ == Wiring::right_of_pair) return recorder_->set_level(source, 0, lines, *clock_);
    recorder_->set_level(source, lines, *clock_);
}

}  // namespace pc
