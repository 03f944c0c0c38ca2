// Turns the analogue levels of the sound devices into 48 kHz stereo PCM. Each device is a
// source whose level holds between changes; every output frame is the average of the summed
// levels over its own interval, as a speaker cone averages what it is driven with, so pulse
// widths and hold times come out as they would sound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/pc/clock.h"

namespace pc {

struct Recorder {
    // It keeps pointers into itself.
    Recorder() = default;
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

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

    // At most this many sources: the speaker, the card and the two boxes.
    static constexpr int kMaxSources = 4;
    int add_source();
    // From `at` on, the source drives the given levels (full scale is +-32767). A DAC calls
    // this for every byte it latches, tens of thousands of times a second: it only notes the
    // change, which the next integration spreads over the frames. Inline: the card's every
    // fetch calls it, and clang, which compiles the web page, left it apart.
    [[gnu::always_inline]] void set_level(int source, int32_t left, int32_t right, Time at) {
        if (left == right) return set_level(source, left, at);
        set_stereo_level(take_stamp(at), sources_[source], left, right);
    }
    // The same level on both sides.
    [[gnu::always_inline]] void set_level(int source, int32_t level, Time at) {
        at = take_stamp(at);
        Change* const change = next_change_;
        // One test for the two cases that take the longer way: a full buffer, and a sound
        // whose sides are apart, for which the limit is the buffer's start.
        if (change >= mono_limit_) return set_level_out_of_line(source, level, level, at);
        // Until a source drives its two sides apart, every source's sides are one and only
        // the left is kept and integrated.
        Level& held = sources_[source];
        const int32_t step = level - held.left;
        // A DAC fed silence or a held note latches the same byte again and again: that
        // changes nothing but the time taken.
        if (step == 0) return;
        held.left = level;
        change->at = at;
        change->left = step;
        next_change_ = change + 1;
    }
    // From `rise` to `fall` the source's level is `height` above the one it holds, on both
    // sides, and then again that one: one pulse, as set_level at each end would note it. The
    // speaker makes one a sample; noted as one change, it is integrated in one step.
    [[gnu::always_inline]] void pulse(int source, int32_t height, Time rise, Time fall) {
        rise = take_stamp(rise);
        fall = take_stamp(fall);
        const Time width = fall - rise;
        Change* const change = next_change_;
        // A width of 0 or one too long to keep in a change takes the longer way, as a full
        // buffer, stereo and the first pulse do.
        if (change >= pulse_limit_ || width - 1 >= kLongestPulse) return pulse_out_of_line(source, height, rise, fall);
        note_pulse(change, height, rise, width);
    }
    // Completes every frame that ends by `t` and hands them to the sink.
    void advance_to(Time t);

private:
    struct Level {
        int32_t left = 0;
        int32_t right = 0;
    };
    // How much the summed levels of all sources move at `at`; a handful of sources at full
    // scale fit 32 bits. While the sides are one, a right of 0 means just that, and any other
    // makes the change a pulse: `left` from `at` on for `right` units, then back. Its fall
    // comes before any later change, which is stamped no earlier.
    struct Change {
        Time at;
        int32_t left;
        int32_t right;
    };
    // A frame lasts floor(kSecond / kRateHz) units or one more, so that the frame boundaries
    // fall on floor(n * kSecond / kRateHz) exactly.
    static constexpr Time kShortFrame = kSecond / kRateHz;
    static constexpr Time kLongFrame = kShortFrame + 1;
    static_assert(kLongFrame < INT32_MAX);
    static Time boundary(uint64_t frame);
    // How far the sound is integrated: through the frame that ends at frame_end, whose area
    // counts the sums held now as lasting to its end.
    struct Integration {
        Time frame_end = boundary(1);
        uint64_t boundary_remainder = kSecond % kRateHz;  // of frame_end = floor(n * kSecond / kRateHz)
        int64_t held_left = 0;
        int64_t held_right = 0;
        int64_t area_left = 0;
        int64_t area_right = 0;
        size_t pending_frames = 0;  // completed, not yet handed to the sink
    };
    // A change stamped before an earlier one takes effect where the earlier one did, so the
    // changes are noted in order and the integration never looks back.
    Time take_stamp(Time at) {
        if (at < latest_) at = latest_;
        latest_ = at;
        return at;
    }
    void note(Time at, int32_t left, int32_t right) {
        Change* const change = next_change_;
        *change = Change{at, left, right};
        next_change_ = change + 1;
        if (change + 1 == changes_ + kChangeCapacity) integrate_changes();
    }
    // From the first source that drives its sides apart on, each side is integrated on its
    // own: the changes noted so far are integrated as one side, which the other then copies.
    void become_stereo();
    void set_stereo_level(Time at, Level& held, int32_t left, int32_t right) {
        if (!stereo_) become_stereo();
        const int32_t left_change = left - held.left;
        const int32_t right_change = right - held.right;
        if ((left_change | right_change) == 0) return;
        held = Level{left, right};
        note(at, left_change, right_change);
    }
    static constexpr Time kLongestPulse = INT32_MAX;
    void note_pulse(Change* change, int32_t height, Time rise, Time width) {
        change->at = rise;
        change->left = height;
        change->right = static_cast<int32_t>(width);
        next_change_ = change + 1;
    }
    // The pulse as two changes: in stereo, and for a width of 0 or beyond kLongestPulse.
    [[gnu::noinline]] void pulse_out_of_line(int source, int32_t height, Time rise, Time fall);
    // Out of line, so that the one-level case stays small where it is inlined.
    [[gnu::noinline]] void set_level_out_of_line(int source, int32_t left, int32_t right, Time at);
    // Integrates the noted changes and then on to `t` (no earlier than the last change),
    // completing the frames that end by then.
    void integrate_changes(Time t = 0);
    // kStereo integrates the right side on its own; without it both are the left. kPulses,
    // only while the sides are one, takes the pulses among the changes.
    template <bool kStereo, bool kPulses = false>
    void integrate(Integration& at, Change* change, const Change* end, Time t);
    // Completes the frames that end by `t`.
    template <bool kStereo>
    void complete_frames(Integration& at, Time t);
    // Hands on one frame and steps to the next; returns the next one's length.
    int64_t complete_frame(Integration& at, int16_t left, int16_t right);
    // Without a sink no frame is kept: the frames before the one `t` falls in need no sums,
    // and the integration jumps to that frame's start with the sums held there, passing the
    // changes before it. Returns the first change still to integrate.
    Change* skip_unheard(Integration& at, Time t, Change* change, const Change* end);
    // Hands the first `frames` pending frames to the sink.
    void flush(size_t frames);

    Level sources_[kMaxSources];
    int source_count_ = 0;
    Time latest_ = 0;  // the latest stamp of a change or of advance_to
    // While the sides are one, every change's right is 0 but a pulse's, until integrated.
    Change changes_[kChangeCapacity] = {};
    Change* next_change_ = changes_;
    Change* mono_limit_ = changes_ + kChangeCapacity;  // changes_ once stereo
    bool stereo_ = false;
    bool pulses_ = false;  // a pulse was noted: the integration looks for them
    // The limit of pulse's short way: the buffer's start until the first pulse and once stereo.
    Change* pulse_limit_ = changes_;
    Integration integration_;
    int16_t pending_[2 * kBlockFrames] = {};
};

}  // namespace pc
