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
        // A change stamped before an earlier one takes effect where the earlier one did, so
        // the changes are noted in order and the integration never looks back.
        if (at < latest_) at = latest_;
        latest_ = at;
        Level& level = sources_[source];
        // A DAC fed silence or a held note latches the same byte again and again: that
        // changes nothing but the time just taken above.
        if (left == level.left && right == level.right) return;
        // The new sums are stored from the values just computed: reading the two back as
        // one eight-byte load would wait for both stores to reach memory.
        const int32_t total_left = total_left_ + left - level.left;
        const int32_t total_right = total_right_ + right - level.right;
        total_left_ = total_left;
        total_right_ = total_right;
        level = Level{left, right};
        // Until a source drives its two sides apart, both sums are one and only the left is
        // integrated. The speaker and a lone box pass one value twice, so for them the test
        // compiles away.
        if (left != right) stereo_ = true;
        Change* const change = next_change_;
        *change = Change{at, total_left, total_right};
        next_change_ = change + 1;
        if (change + 1 == changes_ + kChangeCapacity) integrate_changes();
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
    // Integrates the noted changes and then on to `t` (no earlier than the last change),
    // completing the frames that end by then.
    void integrate_changes(Time t = 0);
    // kStereo integrates the right side on its own; without it both are the left.
    template <bool kStereo>
    void integrate(Integration& at, const Change* change, const Change* end, Time t);
    // Integrates up to `t`, completing the frames that end by then.
    template <bool kStereo>
    void integrate_to(Integration& at, Time t);
    void complete_frame(Integration& at, int16_t left, int16_t right);
    // Without a sink no frame is kept: the frames before the one `t` falls in need no sums,
    // and the integration jumps to that frame's start with the sums held there, passing the
    // changes before it. Returns the first change still to integrate.
    const Change* skip_unheard(Integration& at, Time t, const Change* change, const Change* end);
    // Hands the first `frames` pending frames to the sink.
    void flush(size_t frames);

    std::vector<Level> sources_;
    int32_t total_left_ = 0;
    int32_t total_right_ = 0;
    Time latest_ = 0;  // the latest stamp of a change or of advance_to
    Change changes_[kChangeCapacity];
    Change* next_change_ = changes_;
    bool stereo_ = false;
    Integration integration_;
    int16_t pending_[2 * kBlockFrames] = {};
};

}  // namespace pc
