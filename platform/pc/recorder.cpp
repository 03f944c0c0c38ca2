#include "platform/pc/recorder.h"

#include <algorithm>

namespace pc {

namespace {

int16_t clamped(int64_t mean) { return static_cast<int16_t>(std::clamp<int64_t>(mean, -32768, 32767)); }

}  // namespace

Time Recorder::boundary(uint64_t frame) {
    return static_cast<Time>(static_cast<unsigned __int128>(frame) * kSecond / kRateHz);
}

int Recorder::add_source() {
    sources_.push_back(Level{});
    return static_cast<int>(sources_.size() - 1);
}

void Recorder::advance_to(Time t) {
    integrate_to(t);
    flush();
}

void Recorder::integrate_to(Time t) {
    if (t < last_) return;
    if (t >= frame_end_) complete_frames(t);
    accumulate(t);
}

void Recorder::complete_frames(Time t) {
    // Kept in locals: the sink call below could otherwise make the compiler store every field
    // on every frame.
    Time last = last_;
    Time start = frame_start_;
    Time end = frame_end_;
    uint64_t remainder = boundary_remainder_;
    int64_t left = area_left_;
    int64_t right = area_right_;
    do {
        const int32_t held = static_cast<int32_t>(end - last);
        left += int64_t{total_left_} * held;
        right += int64_t{total_right_} * held;
        int16_t* frame = pending_ + 2 * pending_frames_;
        // Every frame has one of two lengths: dividing by each as a constant keeps the
        // quotient exact and spares two 64-bit divisions per frame.
        if (end - start == kLongFrame) {
            frame[0] = clamped(left / static_cast<int64_t>(kLongFrame));
            frame[1] = clamped(right / static_cast<int64_t>(kLongFrame));
        } else {
            frame[0] = clamped(left / static_cast<int64_t>(kShortFrame));
            frame[1] = clamped(right / static_cast<int64_t>(kShortFrame));
        }
        left = right = 0;
        last = start = end;
        // The boundaries are stepped exactly, without a division.
        end += kShortFrame;
        remainder += kSecond % kRateHz;
        if (remainder >= kRateHz) {
            ++end;
            remainder -= kRateHz;
        }
        ++frame_index_;
        if (++pending_frames_ == kBlockFrames) flush();
    } while (t >= end);
    last_ = last;
    frame_start_ = start;
    frame_end_ = end;
    boundary_remainder_ = remainder;
    area_left_ = left;
    area_right_ = right;
}

[[gnu::noinline]] void Recorder::flush() {
    if (pending_frames_ == 0) return;
    if (sink) sink(pending_, pending_frames_);
    pending_frames_ = 0;
}

}  // namespace pc
