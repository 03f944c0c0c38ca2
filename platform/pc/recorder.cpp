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

// Integrations run on local copies: the sink call in flush could otherwise make the compiler
// store every field after every change and frame.
void Recorder::advance_to(Time t) {
    Integration at = integration_;
    integrate_changes(at);
    if (!sink) skip_unheard(at, t, changes_, changes_);
    integrate_to(at, t);
    flush(at.pending_frames);
    at.pending_frames = 0;
    integration_ = at;
}

void Recorder::integrate_changes() { integrate_changes(integration_); }

void Recorder::integrate_changes(Integration& into) {
    const Change* const end = changes_ + change_count_;
    const Change* change = changes_;
    if (!sink && change != end) {
        // A change stamped before an earlier one takes effect where the earlier one did.
        Time latest = into.last;
        for (const Change* c = changes_; c != end; ++c) latest = std::max(latest, c->at);
        change = skip_unheard(into, latest, change, end);
    }
    // The loop runs on a copy that nothing else can see, so that its fields stay in registers.
    Integration at = into;
    for (; change != end; ++change) {
        integrate_to(at, change->at);
        at.held_left = change->total_left;
        at.held_right = change->total_right;
    }
    change_count_ = 0;
    into = at;
}

const Recorder::Change* Recorder::skip_unheard(Integration& at, Time t, const Change* change, const Change* end) {
    if (t < at.frame_end) return change;
    uint64_t frame = static_cast<uint64_t>(static_cast<unsigned __int128>(t) * kRateHz / kSecond);
    while (boundary(frame + 1) <= t) ++frame;
    const Time start = boundary(frame);
    // The sums held at the frame's start: those of the last change that took effect by then.
    Time reached = at.last;
    for (; change != end; ++change) {
        reached = std::max(reached, change->at);
        if (reached > start) break;
        at.held_left = change->total_left;
        at.held_right = change->total_right;
    }
    at.last = start;
    at.area_left = at.area_right = 0;
    at.frame_end = boundary(frame + 1);
    at.boundary_remainder = static_cast<uint64_t>(static_cast<unsigned __int128>(frame + 1) * kSecond % kRateHz);
    at.pending_frames = 0;
    return change;
}

inline void Recorder::integrate_to(Integration& at, Time t) {
    if (t < at.last) return;
    while (t >= at.frame_end) complete_frame(at);
    // Inside the current frame now: the time held is shorter than a frame, so it and the sums
    // fit 32 bits and each product is one multiply.
    const int32_t held = static_cast<int32_t>(t - at.last);
    at.area_left += int64_t{at.held_left} * held;
    at.area_right += int64_t{at.held_right} * held;
    at.last = t;
}

inline void Recorder::complete_frame(Integration& at) {
    const int32_t held = static_cast<int32_t>(at.frame_end - at.last);
    const int64_t left = at.area_left + int64_t{at.held_left} * held;
    const int64_t right = at.area_right + int64_t{at.held_right} * held;
    int16_t* frame = pending_ + 2 * at.pending_frames;
    // Every frame has one of two lengths: dividing by each as a constant keeps the quotient
    // exact and spares the 64-bit divisions. A frame is long when stepping to its end wrapped
    // the remainder, which then lies below one step. Most devices are mono: both sides then
    // have one mean.
    const bool long_frame = at.boundary_remainder < kSecond % kRateHz;
    if (left == right) {
        frame[0] = frame[1] = long_frame ? clamped(left / static_cast<int64_t>(kLongFrame))
                                         : clamped(left / static_cast<int64_t>(kShortFrame));
    } else if (long_frame) {
        frame[0] = clamped(left / static_cast<int64_t>(kLongFrame));
        frame[1] = clamped(right / static_cast<int64_t>(kLongFrame));
    } else {
        frame[0] = clamped(left / static_cast<int64_t>(kShortFrame));
        frame[1] = clamped(right / static_cast<int64_t>(kShortFrame));
    }
    at.area_left = at.area_right = 0;
    at.last = at.frame_end;
    // The boundaries are stepped exactly, without a division.
    at.frame_end += kShortFrame;
    at.boundary_remainder += kSecond % kRateHz;
    if (at.boundary_remainder >= kRateHz) {
        ++at.frame_end;
        at.boundary_remainder -= kRateHz;
    }
    if (++at.pending_frames == kBlockFrames) {
        flush(kBlockFrames);
        at.pending_frames = 0;
    }
}

[[gnu::noinline]] void Recorder::flush(size_t frames) {
    if (frames != 0 && sink) sink(pending_, frames);
}

}  // namespace pc
