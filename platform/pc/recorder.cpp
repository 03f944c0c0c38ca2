#include "platform/pc/recorder.h"

#include <algorithm>

namespace pc {

Time Recorder::boundary(uint64_t frame) {
    return static_cast<Time>(static_cast<unsigned __int128>(frame) * kSecond / kRateHz);
}

void Recorder::next_frame() {
    ++frame_index_;
    frame_start_ = frame_end_;
    frame_end_ += kSecond / kRateHz;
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
    advance_to(at);
    Level& level = sources_[source];
    total_left_ += left - level.left;
    total_right_ += right - level.right;
    level = Level{left, right};
}

void Recorder::advance_to(Time t) {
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
    if (!pending_.empty() && sink) {
        sink(pending_.data(), pending_.size() / 2);
        pending_.clear();
    }
}

void Recorder::emit(int64_t left_area, int64_t right_area, Time length) {
    const auto sample = [length](int64_t area) {
        const int64_t mean = area / static_cast<int64_t>(length);
        return static_cast<int16_t>(std::clamp<int64_t>(mean, -32768, 32767));
    };
    pending_.push_back(sample(left_area));
    pending_.push_back(sample(right_area));
}

}  // namespace pc
