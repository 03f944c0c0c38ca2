// Turns the analogue levels of the sound devices into stereo PCM at its frame rate. Each device is a
// source whose level holds between changes; every output frame is the average of the summed
// levels over its own interval, as a speaker cone averages what it is driven with, so pulse
// widths and hold times come out as they would sound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/pc/analog_stage.h"
#include "platform/pc/clock.h"

namespace pc {

struct Recorder {
    // The frame rate of every recorded sound unless set otherwise, and the rates it may be set
    // to: from the telephone's to the studio's.
    static constexpr uint32_t kDefaultRateHz = 48000;
    static constexpr uint32_t kLowestRateHz = 8000;
    static constexpr uint32_t kHighestRateHz = 192000;

    // It keeps pointers into itself. A rate outside the range above is a fault of the set-up.
    // With `analog`, each source sounds through its device's analog stage (analog_stage.h);
    // without, the frames are the means of the levels at the devices' pins.
    explicit Recorder(uint32_t rate_hz = kDefaultRateHz, bool analog = false);
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    uint32_t rate_hz() const { return rate_.hz; }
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
    int add_source(Output output = Output::parallel_port_dac);
    // The card's mixer turns its output filter on or off from `at` on; without the stage there
    // is no filter to switch. The switch is heard from the frame that `at` falls in.
    void set_card_filter(bool on, Time at);
    // From `at` on, the source drives the given levels (full scale is +-32767). A DAC calls
    // this for every byte it latches, tens of thousands of times a second: it only notes the
    // change, which the next integration spreads over the frames. Inline: the card's every
    // fetch calls it, and clang, which compiles the web page, left it apart.
    [[gnu::always_inline]] void set_level(int source, int32_t left, int32_t right, Time at) {
        if (left == right) return set_level(source, left, at);
        set_stereo_level(take_stamp(at), source, left, right);
    }
    // From `at` on, one side of the source drives `level` (kSide 0 the left, 1 the right) and
    // the other holds: a stereo DAC's latch, or a box heard on its side of a pair.
    template <int kSide>
    [[gnu::always_inline]] void set_side(int source, int32_t level, Time at) {
        static_assert(kSide == 0 || kSide == 1);
        at = take_stamp(at);
        StereoStep* const step = next_stereo_;
        // One test for the cases that take the longer way: a full buffer, sides still one, and
        // with the stage a source that the buffered stage does not hear.
        if (step >= stereo_limits_[source]) return set_side_out_of_line(source, kSide, level, at);
        int32_t& held = kSide == 0 ? sources_[source].left : sources_[source].right;
        const int32_t change = level - held;
        if (change == 0) return;
        held = level;
        note_stereo(step, at, kSide == 0 ? change : 0, kSide == 0 ? 0 : change);
    }
    // The same level on both sides.
    [[gnu::always_inline]] void set_level(int source, int32_t level, Time at) {
        at = take_stamp(at);
        Step* const step = next_step_;
        // One test for the two cases that take the longer way: a full buffer, and a sound
        // whose sides are apart, for which the limit is the buffer's start.
        if (step >= mono_limits_[source]) {
            if (analog_) return set_stereo_level_out_of_line(at, source, level, level);
            return set_level_out_of_line(source, level, level, at);
        }
        // Until a source drives its two sides apart, every source's sides are one and only
        // the left is kept and integrated.
        Level& held = sources_[source];
        const int32_t height = level - held.left;
        // A DAC fed silence or a held note latches the same byte again and again: that
        // changes nothing but the time taken.
        if (height == 0) return;
        held.left = level;
        step->at = at;
        step->height = height;
        next_step_ = step + 1;
    }
    // From `rise` to `fall` the source's level is `height` above the one it holds, on both
    // sides, and then again that one: one pulse, as set_level at each end would note it. The
    // speaker makes one a sample; noted as one step, it is integrated in one go.
    [[gnu::always_inline]] void pulse(int source, int32_t height, Time rise, Time fall) {
        // The rise is stamped here and the fall, no earlier than it as the speaker has it,
        // only where it is kept: a fall before the rise as stamped leaves a width that wraps
        // round and so takes the longer way, which stamps both.
        if (rise < latest_) rise = latest_;
        const Time width = fall - rise;
        Step* const step = next_step_;
        // A width of 0 or one too long to keep in a step takes the longer way, as a full
        // buffer, stereo and the first pulse do.
        if (step >= pulse_limits_[source] || width - 1 >= kLongestPulse) [[unlikely]] return pulse_out_of_line(source, height, rise, fall);
        latest_ = fall;
        note_pulse(step, height, rise, width);
    }
    // Completes every frame that ends by `t` and hands them to the sink.
    void advance_to(Time t);

private:
    struct Level {
        int32_t left = 0;
        int32_t right = 0;
    };
    // What the sources did to the summed level while the sides are one: from `at` on it is
    // `height` higher (a handful of sources at full scale fit 32 bits). A level change holds
    // that, and has a width of 0; a pulse falls back by as much `width` units later, before
    // any later step, which is stamped no earlier. The integration sets a pulse's width back
    // to 0 as it takes it, so that a level change, the DACs' every byte, is noted without
    // writing its width.
    struct Step {
        Time at;
        int32_t height;
        uint32_t width;
    };
    // Once the sides are apart: how far each side's summed level moves at `at`. A pulse is
    // noted as its two level changes.
    struct StereoStep {
        Time at;
        int32_t left;
        int32_t right;
    };
    // A frame lasts floor(kSecond / hz) units or one more, so that the frame boundaries fall on
    // floor(n * kSecond / hz) exactly. The integration is built for either kind of rate: the
    // default one, whose frame lengths are constants that the compiler divides by with a
    // multiplication, and any other, which divides by its lengths as they are.
    struct DefaultRate {
        static constexpr uint32_t hz = kDefaultRateHz;
        static constexpr Time short_frame = kSecond / hz;
        static constexpr uint64_t remainder_step = kSecond % hz;
    };
    struct AnyRate {
        uint32_t hz;
        Time short_frame;
        uint64_t remainder_step;
    };
    static_assert(kSecond / kLowestRateHz + 1 < INT32_MAX);
    Time boundary(uint64_t frame) const;
    static constexpr ptrdiff_t kBlock = kBlockFrames;
    // How far the sound is integrated: through the frame that ends at frame_end, whose area
    // counts the sums held now as lasting to its end.
    struct Integration {
        Time frame_end = 0;
        // Of frame_end = floor(n * kSecond / hz): the remainder less hz, from -hz up to 0, so
        // that the stepping to the next boundary finds by the sign alone that it wrapped.
        int64_t boundary_remainder = 0;
        int64_t held_left = 0;
        int64_t held_right = 0;
        int64_t area_left = 0;
        int64_t area_right = 0;
        // The frames completed and not yet handed to the sink, less a block: they lie just
        // before pending_end(), and the block is full when the count comes up to 0.
        ptrdiff_t pending_less_block = -kBlock;
    };
    int16_t* pending_end() { return pending_ + 2 * kBlockFrames; }
    static size_t pending_frames(const Integration& at) { return static_cast<size_t>(at.pending_less_block + kBlock); }
    // A change stamped before an earlier one takes effect where the earlier one did, so the
    // changes are noted in order and the integration never looks back.
    Time take_stamp(Time at) {
        if (at < latest_) at = latest_;
        latest_ = at;
        return at;
    }
    // Changes at one moment are one entry: the stereo DAC latches its two sides, and the two
    // boxes of a pair take their bytes, at one moment each sample, so the integration (and
    // the stage) takes one entry where there were two. `step` is the next free one; the slot
    // before the buffer is stamped at no moment, so that there is always an entry before.
    [[gnu::always_inline]] void note_stereo(StereoStep* step, Time at, int32_t left, int32_t right) {
        StereoStep& last = step[-1];
        if (last.at == at) {
            last.left += left;
            last.right += right;
            return;
        }
        *step = StereoStep{at, left, right};
        next_stereo_ = step + 1;
    }
    // From the first source that drives its sides apart on, each side is integrated on its
    // own: the steps noted so far are integrated as one side, which the other then copies.
    void become_stereo();
    // Inline in both compilers, as far as the common case goes: the card's stereo fetches
    // change both sides of a source, and a call there costs more than the few instructions
    // that note the change. A full buffer, the sides joined, or a source heard through a
    // stage other than the buffered one take the way apart, so that the inlined copies stay
    // small.
    [[gnu::always_inline]] void set_stereo_level(Time at, int source, int32_t left, int32_t right) {
        StereoStep* const step = next_stereo_;
        if (step >= stereo_limits_[source]) return set_stereo_level_out_of_line(at, source, left, right);
        note_stereo_level(step, at, source, left, right);
    }
    [[gnu::noinline]] void set_stereo_level_out_of_line(Time at, int source, int32_t left, int32_t right);
    [[gnu::noinline]] void set_side_out_of_line(int source, int side, int32_t level, Time at);
    [[gnu::always_inline]] void note_stereo_level(StereoStep* step, Time at, int source, int32_t left, int32_t right) {
        Level& held = sources_[source];
        const int32_t left_change = left - held.left;
        const int32_t right_change = right - held.right;
        if ((left_change | right_change) == 0) return;
        held = Level{left, right};
        note_stereo(step, at, left_change, right_change);
    }
    // While the sides are one, the short ways keep only each source's left: this makes every
    // right what it is, the left.
    void settle_right_sides() {
        if (stereo_) return;
        for (Level& level : sources_) level.right = level.left;
    }
    static constexpr Time kLongestPulse = INT32_MAX;
    void note_pulse(Step* step, int32_t height, Time rise, Time width) {
        step->at = rise;
        step->height = height;
        step->width = static_cast<uint32_t>(width);
        next_step_ = step + 1;
    }
    void note_level_change(Time at, int32_t height) {
        Step* const step = next_step_;
        *step = Step{at, height, 0};
        next_step_ = step + 1;
        if (step + 1 == steps_ + kChangeCapacity) integrate_changes();
    }
    // The pulse as two changes: in stereo, and for a width of 0 or beyond kLongestPulse.
    [[gnu::noinline]] void pulse_out_of_line(int source, int32_t height, Time rise, Time fall);
    // Out of line, so that the one-level case stays small where it is inlined.
    [[gnu::noinline]] void set_level_out_of_line(int source, int32_t left, int32_t right, Time at);
    // Integrates the noted steps and then on to `t` (no earlier than the last step),
    // completing the frames that end by then.
    void integrate_changes(Time t = 0);
    template <class Rate>
    void integrate_changes(Integration& at, Rate rate, Time t);
    // While the sides are one; kPulses takes the pulses among the steps.
    template <bool kPulses, class Rate>
    void integrate_mono(Integration& at, Rate rate, Step* step, const Step* end, Time t);
    template <class Rate>
    void integrate_stereo(Integration& at, Rate rate, const StereoStep* step, const StereoStep* end, Time t);
    // Completes the frames that end by `t`.
    template <bool kStereo, class Rate>
    void complete_frames(Integration& at, Rate rate, Time t);
    // Hands on one frame and steps to the next; returns the next one's length.
    template <class Rate>
    int64_t complete_frame(Integration& at, Rate rate, int16_t left, int16_t right) {
        return complete_frame(at, rate, frame_word(left, right));
    }
    // The frame as the sink takes it, both sides in one word, left first in memory.
    static uint32_t frame_word(int16_t left, int16_t right) {
        return uint32_t{static_cast<uint16_t>(left)} | uint32_t{static_cast<uint16_t>(right)} << 16;
    }
    template <class Rate>
    int64_t complete_frame(Integration& at, Rate rate, uint32_t frame);
    // Whether the frame that ends at at.frame_end is one unit longer than the short ones.
    template <class Rate>
    static bool long_frame(const Integration& at, Rate rate) {
        return at.boundary_remainder < static_cast<int64_t>(rate.remainder_step) - static_cast<int64_t>(rate.hz);
    }
    // Without a sink no frame is kept: the frames before the one `t` falls in need no sums,
    // and the integration jumps to that frame's start with the sums held there, passing the
    // steps before it; `t` is past the current frame. Returns the first step still to
    // integrate; a pulse still high there is left as its fall.
    Step* skip_unheard(Integration& at, Time t, Step* step, const Step* end);
    StereoStep* skip_unheard(Integration& at, Time t, StereoStep* step, const StereoStep* end);
    // Moves the integration to the frame `t` falls in, whose start it returns; the sums held
    // then are the caller's.
    Time jump_to_frame_of(Integration& at, Time t);
    // Hands the first `frames` pending frames to the sink.
    void flush(size_t frames);
    // Hands every pending frame to the sink and starts the next block.
    void flush_pending(Integration& at) {
        flush(pending_frames(at));
        at.pending_less_block = -kBlock;
    }
    // With the stage, every change goes to its source's stage as it comes (the short ways
    // above are closed), and the frames are made as their ends are passed.
    [[gnu::noinline]] void change_through_stage(int source, int32_t left, int32_t right, Time at);
    void complete_frames_through_stages(Time t) {
        if (t >= integration_.frame_end) complete_frames_through_stages_out_of_line(t);
    }
    void complete_frames_through_stages_out_of_line(Time t);
    // The usual case: one stage heard, its sides one.
    template <int kLanes>
    void complete_frames_of_one_stage(Time t);
    template <int kLanes>
    static void step_stage(AnalogStage& stage, bool stereo, int32_t left_step, int32_t right_step, Time before_end);

    AnyRate rate_;
    Integration integration_;
    int16_t pending_[2 * kBlockFrames] = {};
    Level sources_[kMaxSources];
    int source_count_ = 0;
    Time latest_ = 0;  // the latest stamp of a change or of advance_to
    // The steps noted since the last integration: one buffer while the sides are one, the
    // other once they are apart.
    Step steps_[kChangeCapacity] = {};
    Step* next_step_ = steps_;
    // Where each source's changes take the longer way, by the buffer's fill: its end, or its
    // start once stereo. With the stage, the buffer is open to the sources of one stage, the
    // only one heard while the sides are one, and closed to the others.
    Step* mono_limits_[kMaxSources] = {steps_ + kChangeCapacity, steps_ + kChangeCapacity, steps_ + kChangeCapacity,
                                       steps_ + kChangeCapacity};
    void set_limits(Step* mono, Step* pulse) {
        for (int i = 0; i < kMaxSources; ++i) mono_limits_[i] = mono, pulse_limits_[i] = pulse;
    }
    bool stereo_ = false;
    bool pulses_ = false;  // a pulse was noted: the integration looks for them
    // The limit of pulse's short way: the buffer's start until the first pulse and once stereo.
    Step* pulse_limits_[kMaxSources] = {steps_, steps_, steps_, steps_};
    // The stereo buffer, with the slot before it that note_stereo looks at.
    StereoStep stereo_buffer_[kChangeCapacity + 1] = {{kNever, 0, 0}};
    StereoStep* const stereo_steps_ = stereo_buffer_ + 1;
    StereoStep* next_stereo_ = stereo_steps_;
    // Where each source's two-sided changes take the longer way: the stereo buffer's end once
    // the sides are apart (with the stage: for the sources of the buffered stage), else its
    // start.
    StereoStep* stereo_limits_[kMaxSources] = {stereo_steps_, stereo_steps_, stereo_steps_, stereo_steps_};
    bool analog_ = false;
    AnalogStage* source_stages_[kMaxSources] = {};
    std::unique_ptr<AnalogStage> stages_[kOutputs];
    AnalogStage* live_stages_[kOutputs] = {};  // those whose sources have moved, in that order
    int live_stage_count_ = 0;
    // A stage whose levels have held this long has settled, each mode far below a unit: it
    // leaves the live ones, and comes back settled with its next change.
    uint32_t frames_to_settle_ = 0;
    void retire(int live_index);
    // The stage whose sources' changes are buffered, or none.
    AnalogStage* buffered_stage_ = nullptr;
    // Integrates the buffered steps through the buffered stage; then opens the buffer to the
    // one stage heard, if the sides are one, or closes it.
    void integrate_buffered();
    template <int kLanes, class Rate>
    void integrate_buffered(AnalogStage& stage, Rate rate);
#ifdef ZYK_WIDE_LANES
    template <int kLanes, class Rate>
    [[gnu::target("avx")]] void integrate_buffered_wide(AnalogStage& stage, Rate rate);
    template <int kLanes>
    [[gnu::target("avx")]] void integrate_buffered_stereo_wide(AnalogStage& stage);
#endif
    // Its loop: `frames` are the stage's figures as its width takes them.
    template <class Frames, class Rate>
    void integrate_steps(AnalogStage& stage, const Frames& frames, Rate rate);
    template <int kLanes>
    void integrate_buffered_stereo(AnalogStage& stage);
    // Its loop.
    template <int kLanes>
    void integrate_stereo_steps(AnalogStage& stage);
    void choose_buffered_stage();
};

}  // namespace pc
