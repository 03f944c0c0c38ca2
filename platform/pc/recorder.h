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
    // The sink gets at most this many frames at a time; every advance_to hands over what is
    // complete.
    static constexpr size_t kBlockFrames = 512;
    // Level changes are kept until this many have come or advance_to is called, and then
    // integrated in one loop.
    static constexpr size_t kChangeCapacity = 256;

    // Receives interleaved left/right frames as they are completed; frames completed while
    // there is no sink are not kept. Frames are completed at the latest by the advance_to
    // that covers them, so a sink set or cleared just after an advance_to sees exactly the
    // frames that follow it.
    std::function<void(const int16_t* frames, size_t count)> sink;

    int add_source();
    // From `at` on, the source drives the given levels (full scale is +-32767). A DAC calls
    // this for every byte it latches, tens of thousands of times a second: it only notes the
    // new sums, which the next integration spreads over the frames.
    void set_level(int source, int32_t left, int32_t right, Time at) {
        Level& level = sources_[source];
        // The new sums are stored from the values just computed: reading the two back as
        // one eight-byte load would wait for both stores to reach memory.
        const int32_t total_left = total_left_ + left - level.left;
        const int32_t total_right = total_right_ + right - level.right;
        total_left_ = total_left;
        total_right_ = total_right;
        level = Level{left, right};
        changes_[change_count_] = Change{at, total_left, total_right};
        if (++change_count_ == kChangeCapacity) integrate_changes();
    }
    // Completes every frame that ends by `t` and hands them to the sink.
    void advance_to(Time t);

private:
    struct Level {
        int32_t left = 0;
        int32_t right = 0;
    };
    // The summed levels of all sources from `at` on; a handful of sources at full scale fit
    // 32 bits.
    struct Change {
        Time at;
        int32_t total_left;
        int32_t total_right;
    };
    // A frame lasts floor(kSecond / kRateHz) units or one more, so that the frame boundaries
    // fall on floor(n * kSecond / kRateHz) exactly.
    static constexpr Time kShortFrame = kSecond / kRateHz;
    static constexpr Time kLongFrame = kShortFrame + 1;
    static_assert(kLongFrame < INT32_MAX);
    static Time boundary(uint64_t frame);
    // How far the sound is integrated: up to `last`, with the sums held since then.
    struct Integration {
        Time last = 0;
        Time frame_end = boundary(1);
        uint64_t boundary_remainder = kSecond % kRateHz;  // of frame_end = floor(n * kSecond / kRateHz)
        int32_t held_left = 0;
        int32_t held_right = 0;
        int64_t area_left = 0;  // of the current frame, up to `last`
        int64_t area_right = 0;
        size_t pending_frames = 0;  // completed, not yet handed to the sink
    };
    void integrate_changes();
    void integrate_changes(Integration& at);
    // Without a sink no frame is kept: the frames before the one `t` falls in need no sums,
    // and the integration jumps to that frame's start with the sums held there, passing the
    // changes before it. Returns the first change still to integrate.
    const Change* skip_unheard(Integration& at, Time t, const Change* change, const Change* end);
    // Integrates up to `t` (a time before `last` adds nothing), completing the frames that
    // end by then.
    void integrate_to(Integration& at, Time t);
    void complete_frame(Integration& at);
    // Hands the first `frames` pending frames to the sink.
    void flush(size_t frames);

    std::vector<Level> sources_;
    int32_t total_left_ = 0;
    int32_t total_right_ = 0;
    Change changes_[kChangeCapacity];
    size_t change_count_ = 0;
    Integration integration_;
    int16_t pending_[2 * kBlockFrames] = {};
};

}  // namespace pc
