#include "platform/pc/recorder.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#ifdef __SSE2__
#include <emmintrin.h>
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace pc {

namespace {

// A mean outside 16 bits is rare (several sources near full scale at once): one unsigned
// test finds it.
int16_t clamped(int64_t mean) {
    if (static_cast<uint64_t>(mean + 32768) > 65535) [[unlikely]] return mean < 0 ? -32768 : 32767;
    return static_cast<int16_t>(mean);
}

// A frame through the stages: lane 0 of `means` is the left side's mean, lane 1 the right's,
// each rounded to the nearest whole number, ties to even, and clamped to 16 bits. SSE2's
// conversion rounds so (the rounding mode is never changed) and its pack clamps; the stages'
// means lie far inside the 32 bits it converts to. Elsewhere (the page) the same whole number
// is left in the low bits of the mantissa by adding 1.5 * 2^23 to the clamped mean.
struct Pcm {
    int16_t left, right;
};
Pcm pcm(AnalogStage::Lanes means) {
#ifdef __SSE2__
    const __m128i whole = _mm_cvtps_epi32(means);
    const auto both = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packs_epi32(whole, whole)));
    return {static_cast<int16_t>(both & 0xFFFF), static_cast<int16_t>(both >> 16)};
#elif defined(__wasm_simd128__)
    // Rounded to the nearest, ties to even, as the SSE2 conversion rounds; the narrowing
    // saturates to 16 bits as its packing does.
    const v128_t whole = wasm_i32x4_trunc_sat_f32x4(wasm_f32x4_nearest(static_cast<v128_t>(means)));
    const v128_t both = wasm_i16x8_narrow_i32x4(whole, whole);
    return {static_cast<int16_t>(wasm_i16x8_extract_lane(both, 0)), static_cast<int16_t>(wasm_i16x8_extract_lane(both, 1))};
#else
    const auto rounded = [](float mean) {
        const float sum = std::clamp(mean, -32768.0f, 32767.0f) + 12582912.0f;
        uint32_t bits;
        std::memcpy(&bits, &sum, sizeof bits);
        return static_cast<int16_t>(bits & 0xFFFF);
    };
    return {rounded(means[0]), rounded(means[1])};
#endif
}

// Adds a live stage's products of the frame's mean to each side's and steps it on.
template <int kLanes>
void end_frame(AnalogStage& stage, bool stereo, AnalogStage::Lanes& left, AnalogStage::Lanes& right) {
    const AnalogStage::Frames<kLanes> frames = stage.frames<kLanes>();
    left += frames.mean(stage.side(0));
    frames.turn(stage.side(0));
    if (!stereo) return;
    right += frames.mean(stage.side(1));
    frames.turn(stage.side(1));
}

// The stages come in two widths, each made of its own instantiations (AnalogStage::Frames):
// this is the one place that tells them apart, and calls `work` with the stage's lanes as a
// constant.
template <class Work>
[[gnu::always_inline]] inline void by_lanes(const AnalogStage& stage, Work&& work) {
    if (stage.lanes() == 1) return work(std::integral_constant<int, 1>{});
    work(std::integral_constant<int, 2>{});
}

}  // namespace

Recorder::Recorder(uint32_t rate_hz, bool analog) : rate_{rate_hz, kSecond / rate_hz, kSecond % rate_hz}, analog_(analog) {
    if (rate_hz < kLowestRateHz || rate_hz > kHighestRateHz) std::abort();
    integration_.frame_end = boundary(1);
    integration_.boundary_remainder = static_cast<int64_t>(rate_.remainder_step) - rate_hz;
    if (analog_) {
        set_limits(steps_, steps_);
        // Half a second: e^(-2 pi 16 Hz 0.5 s), the slowest mode's decay, is below 1e-21.
        frames_to_settle_ = rate_hz / 2;
    }
}

Time Recorder::boundary(uint64_t frame) const {
    return static_cast<Time>(static_cast<unsigned __int128>(frame) * kSecond / rate_.hz);
}

int Recorder::add_source(Output output) {
    // A machine wired with more sources than it has is a fault of its set-up.
    if (source_count_ == kMaxSources) std::abort();
    const auto stage = static_cast<size_t>(output);
    if (analog_ && !stages_[stage]) stages_[stage] = std::make_unique<AnalogStage>(output, rate_.hz);
    source_stages_[source_count_] = stages_[stage].get();
    return source_count_++;
}

void Recorder::set_card_filter(bool on, Time at) {
    if (!analog_) return;
    at = take_stamp(at);
    integrate_buffered();
    complete_frames_through_stages(at);
    if (AnalogStage* stage = stages_[static_cast<size_t>(Output::card_dac)].get()) stage->set_filtered(on);
}

void Recorder::advance_to(Time t) {
    latest_ = std::max(latest_, t);
    if (analog_) {
        integrate_buffered();
        complete_frames_through_stages(latest_);
    } else {
        integrate_changes(latest_);
    }
    flush_pending(integration_);
}

void Recorder::become_stereo() {
    integrate_changes();
    settle_right_sides();
    stereo_ = true;
    set_limits(steps_, steps_);
    for (StereoStep*& limit : stereo_limits_) limit = stereo_steps_ + kChangeCapacity;
}

void Recorder::set_stereo_level_out_of_line(Time at, int source, int32_t left, int32_t right) {
    if (analog_ && (!stereo_ || source_stages_[source] != buffered_stage_)) return change_through_stage(source, left, right, at);
    if (!stereo_) become_stereo();
    if (next_stereo_ == stereo_steps_ + kChangeCapacity) {
        if (analog_) {
            integrate_buffered();
        } else {
            integrate_changes();
        }
    }
    note_stereo_level(next_stereo_, at, source, left, right);
}

// The time is stamped already.
void Recorder::set_side_out_of_line(int source, int side, int32_t level, Time at) {
    settle_right_sides();
    Level levels = sources_[source];
    (side == 0 ? levels.left : levels.right) = level;
    set_level(source, levels.left, levels.right, at);
}

void Recorder::set_level_out_of_line(int source, int32_t left, int32_t right, Time at) {
    if (analog_) return change_through_stage(source, left, right, at);
    if (next_step_ == steps_ + kChangeCapacity) integrate_changes();
    if (stereo_) return set_stereo_level(at, source, left, right);
    set_level(source, left, at);
}

void Recorder::pulse_out_of_line(int source, int32_t height, Time rise, Time fall) {
    rise = take_stamp(rise);
    fall = take_stamp(fall);
    Level& held = sources_[source];
    if (analog_) {
        // Through the stage as its two changes; the buffer, full or closed, is the stage's.
        integrate_buffered();
        settle_right_sides();  // as change_through_stage keeps them
    } else if (next_step_ == steps_ + kChangeCapacity) {
        integrate_changes();
    }
    if (analog_ || stereo_) {
        const Level before = held;
        set_stereo_level_out_of_line(rise, source, before.left + height, before.right + height);
        set_stereo_level_out_of_line(fall, source, before.left, before.right);
        return;
    }
    if (!pulses_) {
        pulses_ = true;
        for (int i = 0; i < kMaxSources; ++i) pulse_limits_[i] = mono_limits_[i];
    }
    const Time width = fall - rise;
    if (width - 1 < kLongestPulse) return note_pulse(next_step_, height, rise, width);
    if (height == 0) return;
    note_level_change(rise, height);
    note_level_change(fall, -height);
}

template <class Rate>
void Recorder::integrate_changes(Integration& at, Rate rate, Time t) {
    if (stereo_) {
        const StereoStep* const end = next_stereo_;
        StereoStep* step = stereo_steps_;
        next_stereo_ = stereo_steps_;
        if (end != step) t = std::max(t, end[-1].at);
        if (!sink && t >= at.frame_end) step = skip_unheard(at, t, step, end);
        integrate_stereo(at, rate, step, end, t);
    } else {
        const Step* const end = next_step_;
        Step* step = steps_;
        next_step_ = steps_;
        if (end != step) t = std::max(t, end[-1].at);
        if (!sink && t >= at.frame_end) step = skip_unheard(at, t, step, end);
        if (pulses_) {
            integrate_mono<true>(at, rate, step, end, t);
        } else {
            integrate_mono<false>(at, rate, step, end, t);
        }
    }
}

void Recorder::integrate_changes(Time t) {
    // Integrations run on a local copy: the sink call in flush could otherwise make the
    // compiler store every field after every step and frame.
    Integration at = integration_;
    if (rate_.hz == DefaultRate::hz) {
        integrate_changes(at, DefaultRate{}, t);
    } else {
        integrate_changes(at, rate_, t);
    }
    integration_ = at;
}

Time Recorder::jump_to_frame_of(Integration& at, Time t) {
    uint64_t frame = static_cast<uint64_t>(static_cast<unsigned __int128>(t) * rate_.hz / kSecond);
    while (boundary(frame + 1) <= t) ++frame;
    at.frame_end = boundary(frame + 1);
    at.boundary_remainder = static_cast<int64_t>(static_cast<unsigned __int128>(frame + 1) * kSecond % rate_.hz) - rate_.hz;
    at.pending_less_block = -kBlock;
    return boundary(frame);
}

Recorder::Step* Recorder::skip_unheard(Integration& at, Time t, Step* step, const Step* end) {
    const Time start = jump_to_frame_of(at, t);
    // The sums held at the frame's start: those of the last step that took effect by then.
    for (; step != end && step->at <= start; ++step) {
        if (step->width != 0) {
            // A pulse that has fallen by then leaves the sums as they were; one still high is
            // held there, and its fall, after the start as every later step is, remains.
            const Time fall = step->at + step->width;
            step->width = 0;
            if (fall <= start) continue;
            at.held_left += step->height;
            step->at = fall;
            step->height = -step->height;
            break;
        }
        at.held_left += step->height;
    }
    const int64_t length = static_cast<int64_t>(at.frame_end - start);
    at.area_left = at.held_left * length;
    return step;
}

Recorder::StereoStep* Recorder::skip_unheard(Integration& at, Time t, StereoStep* step, const StereoStep* end) {
    const Time start = jump_to_frame_of(at, t);
    for (; step != end && step->at <= start; ++step) {
        at.held_left += step->left;
        at.held_right += step->right;
    }
    const int64_t length = static_cast<int64_t>(at.frame_end - start);
    at.area_left = at.held_left * length;
    at.area_right = at.held_right * length;
    return step;
}

template <class Rate>
[[gnu::always_inline]] inline int64_t Recorder::complete_frame(Integration& at, Rate rate, uint32_t frame) {
    static_assert(std::endian::native == std::endian::little);
    std::memcpy(pending_end() + 2 * at.pending_less_block, &frame, sizeof frame);
    if (++at.pending_less_block == 0) flush_pending(at);
    // The boundaries are stepped exactly, without a division: the next frame is long where
    // the remainder's step wraps it.
    const auto step = static_cast<int64_t>(rate.remainder_step);
    if (at.boundary_remainder >= -step) {
        at.boundary_remainder += step - rate.hz;
        at.frame_end += rate.short_frame + 1;
        return static_cast<int64_t>(rate.short_frame + 1);
    }
    at.boundary_remainder += step;
    at.frame_end += rate.short_frame;
    return static_cast<int64_t>(rate.short_frame);
}

template <bool kStereo, class Rate>
[[gnu::always_inline]] inline void Recorder::complete_frames(Integration& at, Rate rate, Time t) {
    if (t < at.frame_end) return;
    // Every frame has one of two lengths: at the default rate, dividing by each as a constant
    // keeps the quotient exact and spares the 64-bit divisions.
    const auto long_length = static_cast<int64_t>(rate.short_frame + 1);
    const auto short_length = static_cast<int64_t>(rate.short_frame);
    // While the sides are one, the word holds the one sample in both halves. Two sides are
    // tested for 16 bits at once: a mean outside them is rare.
    const auto word = [](int64_t left, int64_t right) {
        if (!kStereo) return uint32_t{static_cast<uint16_t>(clamped(left))} * 0x10001u;
        if ((static_cast<uint64_t>(left + 32768) | static_cast<uint64_t>(right + 32768)) > 65535) [[unlikely]] {
            return frame_word(clamped(left), clamped(right));
        }
        return frame_word(static_cast<int16_t>(left), static_cast<int16_t>(right));
    };
    uint32_t first;
    if constexpr (kStereo) {
        int64_t left, right;
        if (long_frame(at, rate)) {
            left = at.area_left / long_length;
            right = at.area_right / long_length;
        } else {
            left = at.area_left / short_length;
            right = at.area_right / short_length;
        }
        first = word(left, right);
    } else {
        // The word made in each branch: one side's is short enough to be made twice.
        first = long_frame(at, rate) ? word(at.area_left / long_length, 0) : word(at.area_left / short_length, 0);
    }
    int64_t length = complete_frame(at, rate, first);
    if (t >= at.frame_end) {
        // Frames held at one level all through: their mean is the level itself.
        const uint32_t held = word(at.held_left, at.held_right);
        do length = complete_frame(at, rate, held);
        while (t >= at.frame_end);
    }
    at.area_left = at.held_left * length;
    if (kStereo) at.area_right = at.held_right * length;
}

template <bool kPulses, class Rate>
void Recorder::integrate_mono(Integration& into, Rate rate, Step* step, const Step* end, Time t) {
    // The loop runs on a copy that nothing else can see, so that its fields stay in registers.
    Integration at = into;
    for (; step != end; ++step) {
        complete_frames<false>(at, rate, step->at);
        if (kPulses && step->width != 0) {
            const int64_t width = step->width;
            const int64_t height = step->height;
            step->width = 0;
            const Time fall = step->at + static_cast<Time>(width);
            // Within the frame, the pulse adds its area and leaves the sums held as they were.
            if (fall < at.frame_end) {
                at.area_left += height * width;
                continue;
            }
            at.area_left += height * static_cast<int64_t>(at.frame_end - step->at);
            at.held_left += height;
            complete_frames<false>(at, rate, fall);
            at.area_left -= height * static_cast<int64_t>(at.frame_end - fall);
            at.held_left -= height;
            continue;
        }
        // From the step on to the frame's end, the sums differ by the step; the steps are in
        // order, so no time before it is counted again.
        at.area_left += int64_t{step->height} * static_cast<int64_t>(at.frame_end - step->at);
        at.held_left += step->height;
    }
    complete_frames<false>(at, rate, t);
    at.held_right = at.held_left;
    at.area_right = at.area_left;
    into = at;
}

template <class Rate>
void Recorder::integrate_stereo(Integration& into, Rate rate, const StereoStep* step, const StereoStep* end, Time t) {
    Integration at = into;
    for (; step != end; ++step) {
        complete_frames<true>(at, rate, step->at);
        const int64_t rest = static_cast<int64_t>(at.frame_end - step->at);
        at.area_left += int64_t{step->left} * rest;
        at.held_left += step->left;
        at.area_right += int64_t{step->right} * rest;
        at.held_right += step->right;
    }
    complete_frames<true>(at, rate, t);
    into = at;
}

[[gnu::noinline]] void Recorder::flush(size_t frames) {
    if (frames != 0 && sink) sink(pending_, frames);
}

// The times are stamped already.
void Recorder::change_through_stage(int source, int32_t left, int32_t right, Time at) {
    integrate_buffered();
    settle_right_sides();
    Level& held = sources_[source];
    const int32_t left_step = left - held.left;
    const int32_t right_step = right - held.right;
    if ((left_step | right_step) == 0) return;
    held = Level{left, right};
    AnalogStage& stage = *source_stages_[source];
    stage.quiet_frames = 0;
    if (!stage.live) {
        stage.live = true;
        live_stages_[live_stage_count_++] = &stage;
        if (stereo_) stage.side(1) = stage.side(0);
    }
    if (!stereo_ && left_step != right_step) {
        // Until now every stage's right side was its left.
        stereo_ = true;
        for (int i = 0; i < live_stage_count_; ++i) live_stages_[i]->side(1) = live_stages_[i]->side(0);
    }
    complete_frames_through_stages(at);
    const Time before_end = integration_.frame_end - at;
    by_lanes(stage, [&](auto lanes) { step_stage<decltype(lanes)::value>(stage, stereo_, left_step, right_step, before_end); });
    choose_buffered_stage();
}

// Once stereo, the stage heard notes its sources' changes in the stereo buffer
// (set_stereo_level); the one-level buffer stays closed.
void Recorder::choose_buffered_stage() {
    AnalogStage* const heard = live_stage_count_ == 1 ? live_stages_[0] : nullptr;
    buffered_stage_ = heard;
    // The buffered sources keep only their left; each side is the other while mono.
    settle_right_sides();
    for (int i = 0; i < source_count_; ++i) {
        const bool buffered = heard && source_stages_[i] == heard;
        mono_limits_[i] = buffered && !stereo_ ? steps_ + kChangeCapacity : steps_;
        // Pulses only where the integration looks for them; the others' are their two changes.
        pulse_limits_[i] = buffered && !stereo_ && heard->takes_pulses() ? steps_ + kChangeCapacity : steps_;
        stereo_limits_[i] = buffered && stereo_ ? stereo_steps_ + kChangeCapacity : stereo_steps_;
    }
}

void Recorder::integrate_buffered() {
    if (next_step_ == steps_ && next_stereo_ == stereo_steps_) return;
    AnalogStage& stage = *buffered_stage_;
    stage.quiet_frames = 0;
    const bool stereo = next_stereo_ != stereo_steps_;
    by_lanes(stage, [&](auto lanes) {
        constexpr int kLanes = decltype(lanes)::value;
#ifdef ZYK_WIDE_LANES
        if (stage.wide()) {
            if (stereo) return integrate_buffered_stereo_wide<kLanes>(stage);
            if (rate_.hz == DefaultRate::hz) return integrate_buffered_wide<kLanes>(stage, DefaultRate{});
            return integrate_buffered_wide<kLanes>(stage, rate_);
        }
#endif
        if (stereo) return integrate_buffered_stereo<kLanes>(stage);
        // The speaker's loop, which holds the most, keeps it in registers with the default
        // rate's figures as constants; the DACs' is shorter with the rate's figures in hand.
        if (kLanes == 2 && rate_.hz == DefaultRate::hz) return integrate_buffered<kLanes>(stage, DefaultRate{});
        integrate_buffered<kLanes>(stage, rate_);
    });
}

template <int kLanes>
void Recorder::integrate_buffered_stereo(AnalogStage& stage) {
    integrate_stereo_steps<kLanes>(stage);
}

#ifdef ZYK_WIDE_LANES
template <int kLanes>
[[gnu::noinline]] void Recorder::integrate_buffered_stereo_wide(AnalogStage& stage) {
    integrate_stereo_steps<kLanes>(stage);
}

template <int kLanes, class Rate>
[[gnu::noinline]] void Recorder::integrate_buffered_wide(AnalogStage& stage, Rate rate) {
    integrate_steps(stage, stage.wide_frames<kLanes>(), rate);
}
#endif

template <int kLanes>
[[gnu::always_inline]] inline void Recorder::integrate_stereo_steps(AnalogStage& stage) {
    const StereoStep* const end = next_stereo_;
    const StereoStep* step = stereo_steps_;
    next_stereo_ = stereo_steps_;
    const AnalogStage::Frames<kLanes> frames = stage.frames<kLanes>();
    AnalogStage::Side left = stage.side(0), right = stage.side(1);
    Integration at = integration_;
    const AnyRate rate = rate_;
    for (; step != end; ++step) {
        while (step->at >= at.frame_end) {
            const Pcm out = pcm(AnalogStage::across(frames.mean(left), frames.mean(right)));
            frames.turn(left);
            frames.turn(right);
            complete_frame(at, rate, out.left, out.right);
        }
        const Time before_end = at.frame_end - step->at;
        frames.step(left, step->left, before_end);
        frames.step(right, step->right, before_end);
    }
    stage.side(0) = left;
    stage.side(1) = right;
    integration_ = at;
}

// Apart, as the wide way is, so that the loop's figures and state have the registers to
// themselves.
template <int kLanes, class Rate>
[[gnu::noinline]] void Recorder::integrate_buffered(AnalogStage& stage, Rate rate) {
    integrate_steps(stage, stage.frames<kLanes>(), rate);
}

template <class Frames, class Rate>
[[gnu::always_inline]] inline void Recorder::integrate_steps(AnalogStage& stage, const Frames& frames, Rate rate) {
    const Step* const end = next_step_;
    Step* step = steps_;
    next_step_ = steps_;
    // On copies, so that the state and the stage's figures stay in registers across the steps
    // and frames.
    typename Frames::State state;
    frames.load(stage.side(0), state);
    Integration at = integration_;
    const auto complete = [&](AnalogStage::Lanes sums) {
        const Pcm out = pcm(sums);
        complete_frame(at, rate, out.left, out.right);
    };
    for (; step != end; ++step) {
        const Time rise = step->at;
        frames.frames_until(state, rise, at.frame_end, complete);
        const Time rise_before_end = at.frame_end - rise;
        const Time width = step->width;
        const int32_t height = step->height;
        if (frames.kPulses && width != 0) {
            step->width = 0;
            // No hint of the likelier way here: with one, GCC kept the narrow way's state in
            // memory.
            if (width < rise_before_end) {
                frames.pulse(state, height, rise_before_end, rise_before_end - width);
                continue;
            }
            // One that falls in the next frame is one difference too, its fall placed by the
            // next frame's end, that frame taken as a short one (a long one's unit more moves
            // it only where it meets an entry's edge); a longer one, rare, is its two edges.
            const auto fall_before_next = static_cast<int64_t>(rise_before_end + rate.short_frame - width);
            if (fall_before_next > 0) {
                frames.pulse_across(state, height, rise_before_end, static_cast<Time>(fall_before_next));
                continue;
            }
            const Time fall = rise + width;
            frames.template edge<true>(state, height, rise_before_end);
            frames.frames_until(state, fall, at.frame_end, complete);
            frames.template edge<false>(state, height, at.frame_end - fall);
            continue;
        }
        frames.step(state, height, rise_before_end);
    }
    frames.store(state, stage.side(0));
    integration_ = at;
}

template <int kLanes>
void Recorder::step_stage(AnalogStage& stage, bool stereo, int32_t left_step, int32_t right_step, Time before_end) {
    const AnalogStage::Frames<kLanes> frames = stage.frames<kLanes>();
    frames.step(stage.side(0), left_step, before_end);
    if (stereo) frames.step(stage.side(1), right_step, before_end);
}

template <int kLanes>
void Recorder::complete_frames_of_one_stage(Time t) {
    // Nearly every call completes one frame: the state is worked on where it lies.
    AnalogStage& stage = *live_stages_[0];
    const AnalogStage::Frames<kLanes> frames = stage.frames<kLanes>();
    AnalogStage::Side& side = stage.side(0);
    do {
        const Pcm out = pcm(AnalogStage::across(frames.mean(side)));
        frames.turn(side);
        complete_frame(integration_, rate_, out.left, out.right);
        if (++stage.quiet_frames == frames_to_settle_) {
            retire(0);
            return complete_frames_through_stages(t);
        }
    } while (t >= integration_.frame_end);
}

void Recorder::retire(int live_index) {
    AnalogStage& stage = *live_stages_[live_index];
    stage.live = false;
    stage.side(0) = stage.side(1) = AnalogStage::Side{};
    live_stages_[live_index] = live_stages_[--live_stage_count_];
    // Its buffer is empty: frames are completed after the buffered steps are integrated.
    choose_buffered_stage();
}

void Recorder::complete_frames_through_stages_out_of_line(Time t) {
    if (live_stage_count_ == 1 && !stereo_) {
        return by_lanes(*live_stages_[0], [&](auto lanes) { complete_frames_of_one_stage<decltype(lanes)::value>(t); });
    }
    Integration& at = integration_;
    while (t >= at.frame_end) {
        AnalogStage::Lanes left = {}, right = {};
        for (int i = 0; i < live_stage_count_; ++i) {
            AnalogStage& stage = *live_stages_[i];
            by_lanes(stage, [&](auto lanes) { end_frame<decltype(lanes)::value>(stage, stereo_, left, right); });
        }
        for (int i = live_stage_count_ - 1; i >= 0; --i) {
            if (++live_stages_[i]->quiet_frames == frames_to_settle_) retire(i);
        }
        const Pcm out = pcm(stereo_ ? AnalogStage::across(left, right) : AnalogStage::across(left));
        complete_frame(at, rate_, out.left, out.right);
        if (live_stage_count_ == 1 && !stereo_) return complete_frames_through_stages(t);
    }
}

}  // namespace pc
