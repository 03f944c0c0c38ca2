#include "platform/pc/recorder.h"

#include <algorithm>

namespace pc {

namespace {

int16_t clamped(int64_t mean) { return static_cast<int16_t>(std::clamp<int64_t>(mean, -32768, 32767)); }

}  // namespace

Time Recorder::boundary(uint64_t frame) {
    return static_cast<Time>(static_cast<unsigned __int128>(frame) * kSecond / kRateHz);
}

void Recorder::next_frame() {
    ++frame_index_;
    frame_start_ = frame_end_;
    frame_end_ += kShortFrame;
    boundary_remainder_ += kSecond % kRateHz;
    if (boundary_remainder_ >= kRateHz) {
        ++frame_end_;
        boundary_remainder_ -= kRateHz;
    }
}

int Recorder::add_source() {
    sources_.push_back(Level{});
    return static_cast<int>(sources_.size() - 1);
}

void Recorder::set_level(int source, int32_t left, int32_t right, Time at) {
    Level& level = sources_[source];
    // An unchanged level changes no sum: the integration up to `at` can wait for the next change.
    if (left == level.left && right == level.right) return;
    integrate_to(at);
    total_left_ += left - level.left;
    total_right_ += right - level.right;
    level = Level{left, right};
}

void Recorder::advance_to(Time t) {
    integrate_to(t);
    flush();
}

void Recorder::integrate_to(Time t) {
    if (t < last_) return;
    while (t >= frame_end_) {
        area_left_ += total_left_ * static_cast<int64_t>(frame_end_ - last_);
        area_right_ += total_right_ * static_cast<int64_t>(frame_end_ - last_);
        emit(area_left_, area_right_, frame_end_ - frame_start_);
        area_left_ = area_right_ = 0;
        last_ = frame_end_;
        next_frame();
    }
    area_left_ += total_left_ * static_cast<int64_t>(t - last_);
    area_right_ += total_right_ * static_cast<int64_t>(t - last_);
    last_ = t;
}

void Recorder::emit(int64_t left_area, int64_t right_area, Time length) {
    // Every frame has one of two lengths: dividing by each as a constant keeps the quotient
    // exact and spares two 64-bit divisions per frame.
    int16_t* frame = pending_ + 2 * pending_frames_;
    if (length == kLongFrame) {
        frame[0] = clamped(left_area / static_cast<int64_t>(kLongFrame));
        frame[1] = clamped(right_area / static_cast<int64_t>(kLongFrame));
    } else {
        frame[0] = clamped(left_area / static_cast<int64_t>(kShortFrame));
        frame[1] = clamped(right_area / static_cast<int64_t>(kShortFrame));
    }
    if (++pending_frames_ == kBlockFrames) flush();
}

void Recorder::flush() {
    if (pending_frames_ == 0) return;
    if (sink) sink(pending_, pending_frames_);
    pending_frames_ = 0;
}

}  // namespace pc
