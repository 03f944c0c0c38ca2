// Turns the analogue levels of the sound devices into 48 kHz stereo PCM. Each device is a
// source whose level holds between changes; every output frame is the average of the summed
// levels over its own interval, as a speaker cone averages what it is driven with, so pulse
// widths and hold times come out as they would sound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/pc/clock.h"

namespace pc {

struct Recorder {
    static constexpr uint32_t kRateHz = 48000;
    // The sink gets at most this many frames at a time while devices change levels; every
    // advance_to hands over what is complete.
    static constexpr size_t kBlockFrames = 512;

    // Receives interleaved left/right frames as they are completed; frames completed while
    // there is no sink are not kept.
    std::function<void(const int16_t* frames, size_t count)> sink;

    int add_source();
    // From `at` on, the source drives the given levels (full scale is +-32767). A DAC calls
    // this for every byte it latches, tens of thousands of times a second.
    void set_level(int source, int32_t left, int32_t right, Time at) {
        Level& level = sources_[source];
        if (at >= last_) {
            if (at >= frame_end_) complete_frames(at);
            accumulate(at);
        }
        total_left_ += left - level.left;
        total_right_ += right - level.right;
        level = Level{left, right};
    }
    // Completes every frame that ends by `t` and hands them to the sink.
    void advance_to(Time t);
    uint64_t frames_done() const { return frame_index_; }

private:
    struct Level {
        int32_t left = 0;
        int32_t right = 0;
    };
    // A frame lasts floor(kSecond / kRateHz) units or one more, so that the frame boundaries
    // fall on floor(n * kSecond / kRateHz) exactly.
    static constexpr Time kShortFrame = kSecond / kRateHz;
    static constexpr Time kLongFrame = kShortFrame + 1;
    static_assert(kLongFrame < INT32_MAX);
    static Time boundary(uint64_t frame);
    // Integrates up to `t` and completes the frames that end by then, without the sink.
    void integrate_to(Time t);
    // Completes the frames that end by `t` (at least the current one).
    void complete_frames(Time t);
    // Adds the sums' area from the last change to `t`, inside the current frame: the time is
    // shorter than a frame, so it and the sums fit 32 bits and each product is one multiply.
    void accumulate(Time t) {
        const int32_t held = static_cast<int32_t>(t - last_);
        area_left_ += int64_t{total_left_} * held;
        area_right_ += int64_t{total_right_} * held;
        last_ = t;
    }
    void flush();

    std::vector<Level> sources_;
    // The summed levels of all sources; a handful of sources at full scale fit 32 bits.
    int32_t total_left_ = 0;
    int32_t total_right_ = 0;
    int64_t area_left_ = 0;
    int64_t area_right_ = 0;
    Time last_ = 0;
    uint64_t frame_index_ = 0;
    Time frame_start_ = 0;
    Time frame_end_ = boundary(1);
    uint64_t boundary_remainder_ = kSecond % kRateHz;  // of frame_end_ = floor(n * kSecond / kRateHz)
    int16_t pending_[2 * kBlockFrames] = {};
    size_t pending_frames_ = 0;
};

}  // namespace pc
