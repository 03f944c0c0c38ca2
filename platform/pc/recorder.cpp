#include "platform/pc/recorder.h"

#include <algorithm>
#include <cstdlib>

namespace pc {

namespace {

int16_t clamped(int64_t mean) { return static_cast<int16_t>(std::clamp<int64_t>(mean, -32768, 32767)); }

}  // namespace

Time Recorder::boundary(uint64_t frame) {
    return static_cast<Time>(static_cast<unsigned __int128>(frame) * kSecond / kRateHz);
}

int Recorder::add_source() {
    // A machine wired with more sources than it has is a fault of its set-up.
    if (source_count_ == kMaxSources) std::abort();
    return source_count_++;
}

void Recorder::advance_to(Time t) {
    latest_ = std::max(latest_, t);
    integrate_changes(latest_);
    flush(integration_.pending_frames);
    integration_.pending_frames = 0;
}

void Recorder::become_stereo() {
    integrate_changes();
    for (Level& level : sources_) level.right = level.left;
    stereo_ = true;
    mono_limit_ = changes_;
    pulse_limit_ = changes_;
}

void Recorder::set_level_out_of_line(int source, int32_t left, int32_t right, Time at) {
    if (next_change_ == changes_ + kChangeCapacity) integrate_changes();
    if (stereo_) return set_stereo_level(at, sources_[source], left, right);
    set_level(source, left, at);
}

// The times are stamped already.
void Recorder::pulse_out_of_line(int source, int32_t height, Time rise, Time fall) {
    if (next_change_ == changes_ + kChangeCapacity) integrate_changes();
    Level& held = sources_[source];
    const Level before = held;
    if (stereo_) {
        set_stereo_level(rise, held, before.left + height, before.right + height);
        set_stereo_level(fall, held, before.left, before.right);
        return;
    }
    if (!pulses_) {
        pulses_ = true;
        pulse_limit_ = mono_limit_;
    }
    const Time width = fall - rise;
    if (width - 1 < kLongestPulse) return note_pulse(next_change_, height, rise, width);
    if (height == 0) return;
    note(rise, height, 0);
    note(fall, -height, 0);
}

void Recorder::integrate_changes(Time t) {
    const Change* const end = next_change_;
    Change* change = changes_;
    next_change_ = changes_;
    if (end != changes_) t = std::max(t, end[-1].at);
    // Integrations run on a local copy: the sink call in flush could otherwise make the
    // compiler store every field after every change and frame.
    Integration at = integration_;
    if (!sink) change = skip_unheard(at, t, change, end);
    if (stereo_) {
        integrate<true>(at, change, end, t);
    } else if (pulses_) {
        integrate<false, true>(at, change, end, t);
    } else {
        integrate<false>(at, change, end, t);
    }
    integration_ = at;
}

Recorder::Change* Recorder::skip_unheard(Integration& at, Time t, Change* change, const Change* end) {
    if (t < at.frame_end) return change;
    uint64_t frame = static_cast<uint64_t>(static_cast<unsigned __int128>(t) * kRateHz / kSecond);
    while (boundary(frame + 1) <= t) ++frame;
    const Time start = boundary(frame);
    // The sums held at the frame's start: those of the last change that took effect by then.
    for (; change != end && change->at <= start; ++change) {
        if (!stereo_ && change->right != 0) {
            // A pulse that has fallen by then leaves the sums as they were; one still high is
            // held there, and its fall, after the start as every later change is, remains.
            const Time fall = change->at + static_cast<uint32_t>(change->right);
            change->right = 0;
            if (fall <= start) continue;
            at.held_left += change->left;
            change->at = fall;
            change->left = -change->left;
            break;
        }
        at.held_left += change->left;
        if (stereo_) at.held_right += change->right;
    }
    at.frame_end = boundary(frame + 1);
    const int64_t length = static_cast<int64_t>(at.frame_end - start);
    at.area_left = at.held_left * length;
    at.area_right = at.held_right * length;
    at.boundary_remainder = static_cast<uint64_t>(static_cast<unsigned __int128>(frame + 1) * kSecond % kRateHz);
    at.pending_frames = 0;
    return change;
}

template <bool kStereo, bool kPulses>
void Recorder::integrate(Integration& into, Change* change, const Change* end, Time t) {
    // The loop runs on a copy that nothing else can see, so that its fields stay in registers.
    Integration at = into;
    for (; change != end; ++change) {
        complete_frames<kStereo>(at, change->at);
        if (kPulses && change->right != 0) {
            const int64_t width = static_cast<uint32_t>(change->right);
            change->right = 0;
            const Time fall = change->at + static_cast<Time>(width);
            // Within the frame, the pulse adds its area and leaves the sums held as they were.
            if (fall < at.frame_end) {
                at.area_left += int64_t{change->left} * width;
                continue;
            }
            at.area_left += int64_t{change->left} * static_cast<int64_t>(at.frame_end - change->at);
            at.held_left += change->left;
            complete_frames<kStereo>(at, fall);
            at.area_left -= int64_t{change->left} * static_cast<int64_t>(at.frame_end - fall);
            at.held_left -= change->left;
            continue;
        }
        // From the change on to the frame's end, the sums differ by the change; the changes
        // are in order, so no time before it is counted again.
        const int64_t rest = static_cast<int64_t>(at.frame_end - change->at);
        at.area_left += int64_t{change->left} * rest;
        at.held_left += change->left;
        if (kStereo) {
            at.area_right += int64_t{change->right} * rest;
            at.held_right += change->right;
        }
    }
    complete_frames<kStereo>(at, t);
    if (!kStereo) {
        at.held_right = at.held_left;
        at.area_right = at.area_left;
    }
    into = at;
}

template <bool kStereo>
[[gnu::always_inline]] inline void Recorder::complete_frames(Integration& at, Time t) {
    if (t < at.frame_end) return;
    // Every frame has one of two lengths: dividing by each as a constant keeps the quotient
    // exact and spares the 64-bit divisions. A frame is long when stepping to its end wrapped
    // the remainder, which then lies below one step.
    int16_t left, right;
    if (at.boundary_remainder < kSecond % kRateHz) {
        left = clamped(at.area_left / static_cast<int64_t>(kLongFrame));
        right = kStereo ? clamped(at.area_right / static_cast<int64_t>(kLongFrame)) : left;
    } else {
        left = clamped(at.area_left / static_cast<int64_t>(kShortFrame));
        right = kStereo ? clamped(at.area_right / static_cast<int64_t>(kShortFrame)) : left;
    }
    int64_t length = complete_frame(at, left, right);
    if (t >= at.frame_end) {
        // Frames held at one level all through: their mean is the level itself.
        left = clamped(at.held_left);
        right = kStereo ? clamped(at.held_right) : left;
        do length = complete_frame(at, left, right);
        while (t >= at.frame_end);
    }
    at.area_left = at.held_left * length;
    if (kStereo) at.area_right = at.held_right * length;
}

[[gnu::always_inline]] inline int64_t Recorder::complete_frame(Integration& at, int16_t left, int16_t right) {
    int16_t* const frame = pending_ + 2 * at.pending_frames;
    frame[0] = left;
    frame[1] = right;
    if (++at.pending_frames == kBlockFrames) {
        flush(kBlockFrames);
        at.pending_frames = 0;
    }
    // The boundaries are stepped exactly, without a division.
    at.frame_end += kShortFrame;
    at.boundary_remainder += kSecond % kRateHz;
    if (at.boundary_remainder >= kRateHz) {
        ++at.frame_end;
        at.boundary_remainder -= kRateHz;
        return static_cast<int64_t>(kLongFrame);
    }
    return static_cast<int64_t>(kShortFrame);
}

[[gnu::noinline]] void Recorder::flush(size_t frames) {
    if (frames != 0 && sink) sink(pending_, frames);
}

}  // namespace pc
