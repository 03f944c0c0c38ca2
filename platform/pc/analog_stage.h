// What stood between each sound device's pin and the ear: its analog output stage, a few
// filter sections and the output capacitor, built as the continuous-time filters they are.
//
// The devices hand the recorder exact levels that hold between changes. A linear filter's
// answer to a level held over a stretch of time has a closed form, so the stage follows the
// levels themselves, not frames made of them: the pulse carrier of the speaker and the steps
// of the DACs, far above what the frames can hold, are filtered before anything is sampled and
// do not fold back into the sound.
//
// Each filter is written as a sum of first-order modes, one per pole: for a pole p, the mode
// v(t) is the sum over the level's past steps s_i of s_i e^(p (t - t_i)), and the output is
// H(0) u(t) + sum_k q_k v_k(t) with q_k = r_k / p_k, r_k the pole's residue. Every stage here
// blocks DC (H(0) = 0), so the output is the modes alone. Each recorded frame is the mean of
// that output over the frame.
//
// The stage keeps each mode as it will stand at the end of the frame being made if the level
// holds from now on: a step at d before that end adds s e^(p d) to it, a table over d, and the
// frame's end only turns each mode on by e^(p L). The frame's mean is then a dot product of
// those ends with fixed weights, but for the share of the frame's own steps, which the ends
// count as if each had been there all through the frame: the table holds each step's
// correction of that share beside its modes, in a slot of its own that the mean weighs by 1
// and the frame's end empties. So a step is one multiply-add of a table entry, and a frame's
// end one dot product and one turn of the modes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "platform/pc/clock.h"

// On x86-64 the stages have a way for processors with AVX, chosen when a stage is built: its
// loops are compiled for AVX, and the speaker's two lanes are one register there
// (AnalogStage::WideFrames).
#if defined(__x86_64__)
#define ZYK_WIDE_LANES 1
#endif

namespace pc {

// The recorder's sources, by the device each one is, and so by the stage it sounds through.
enum class Output : uint8_t { speaker, parallel_port_dac, card_dac };
constexpr int kOutputs = 3;

class AnalogStage {
public:
    // The stage of `output` for frames of rate_hz.
    AnalogStage(Output output, uint32_t rate_hz);
    AnalogStage(const AnalogStage&) = delete;
    AnalogStage& operator=(const AnalogStage&) = delete;

    // Four floats. The state is laid out as the complex modes first, each as (re, im) side by
    // side, then the real modes one float each, then the steps' share of the mean and, where
    // pulses are taken, the next frame's share. The DACs' stages (a complex pair and a real
    // pole) fill one lane; the speaker's (two complex pairs, two real poles) fills the first
    // lane with its complex modes and the second with its real ones and the two shares, which
    // a frame's end exchanges as it does a complex mode's re and im: the next frame's share
    // becomes the frame's.
    using Lanes = float __attribute__((vector_size(16)));
    static constexpr int kMaxLanes = 2;
    // A time before a frame's end, shifted right by this, is its entry in the table: entries
    // of 4096 units, a few nanoseconds, whatever the frame rate, so that a step is placed
    // finely and its entry is found by a shift, not a multiplication.
    static constexpr int kEntryShift = 12;

    // What one side of the stage holds between changes: the state above, for the frame being
    // made.
    struct Side {
        Lanes state[kMaxLanes] = {};
    };
    int lanes() const { return lanes_; }
    // Only the speaker's source makes pulses (one a sample), and only its stage has two lanes.
    bool takes_pulses() const { return lanes_ == 2; }
    // The speaker's swing from low to high, the height of its every pulse, and so the unit of
    // its stage's state (unit_ below).
    static constexpr int32_t kSwing = 16384;
    Side& side(int index) { return sides_[index]; }

    // The stage as the frames are made of it, with kLanes its lanes(): the table and weights
    // of the coefficients heard now, copied out once for a run of steps and frames so that
    // they stay in registers across it; pulses are looked for where takes_pulses().
    template <int kLanes>
    struct Frames {
        static_assert(kLanes == 1 || kLanes == 2);
        static constexpr bool kPulses = kLanes == 2;

        const Lanes* table;  // kLanes per entry, at the entry of 0 units
        Lanes of_state[kLanes];
        Lanes turn_re[kLanes];  // e^(p L) as (re, re) per complex mode, as itself per real one
        Lanes turn_im[kLanes];  // (-im, im) per complex mode; the next frame's share to this one's
        float per_unit;         // the inverse of the state's unit (unit_ below)

        // The level moves by `height` at `before_end` units before the end of the frame being
        // made (0 < before_end <= the frame's length).
        void step(Side& s, int32_t height, Time before_end) const {
            const Lanes* e = entry(before_end);
            const float h = kPulses ? static_cast<float>(height) * per_unit : static_cast<float>(height);
            for (int lane = 0; lane < kLanes; ++lane) s.state[lane] += h * e[lane];
        }
        // A pulse of `height` within the frame: from `rise_before_end` to `fall_before_end`
        // units before its end; the level is as it was after it.
        void pulse(Side& s, int32_t height, Time rise_before_end, Time fall_before_end) const {
            add_pulse(s, height, entry(rise_before_end), entry(fall_before_end));
        }
        // A pulse that rises in the frame being made and falls in the next, `fall_before_next`
        // units before that frame's end (kPulses only): its fall is placed among the next
        // frame's entries as a level change there would be, and added now, from the entries
        // for times after this frame's end, which the frame's end turns into the next frame's.
        void pulse_across(Side& s, int32_t height, Time rise_before_end, Time fall_before_next) const {
            add_pulse(s, height, entry(rise_before_end), entry_after(fall_before_next));
        }
        // The rise (kRise) or the fall of a pulse of `height` that spans a frame's end.
        template <bool kRise>
        void edge(Side& s, int32_t height, Time before_end) const {
            if (height != kSwing) [[unlikely]] return step(s, kRise ? height : -height, before_end);
            const Lanes* e = entry(before_end);
            for (int lane = 0; lane < kLanes; ++lane) s.state[lane] = kRise ? s.state[lane] + e[lane] : s.state[lane] - e[lane];
        }
        // The products whose sum is the mean of the output over the frame being made, in the
        // recorder's units, where the device's full scale is full scale; summed across by
        // across() (several stages' products may be added first).
        Lanes mean(const Side& s) const {
            Lanes sum = of_state[0] * s.state[0];
            if (kLanes == 2) sum += of_state[1] * s.state[1];
            return sum;
        }
        // The side stepped on to the next frame.
        void turn(Side& s) const {
            // Lane by lane as written, not in a loop, which keeps the state in registers.
            const Lanes v = s.state[0];
            s.state[0] = v * turn_re[0] + __builtin_shufflevector(v, v, 1, 0, 3, 2) * turn_im[0];
            if (kLanes == 2) {
                const Lanes w = s.state[1];
                s.state[1] = w * turn_re[1] + __builtin_shufflevector(w, w, 1, 0, 3, 2) * turn_im[1];
            }
        }
        const Lanes* entry(Time before_end) const { return table + (before_end >> kEntryShift) * kLanes; }
        // The entries after the end lie before the one of 0 units, the first nearest it.
        const Lanes* entry_after(Time before_next) const { return table + ~static_cast<int64_t>(before_next >> kEntryShift) * kLanes; }
        // A pulse of `height` from the entry `rise` to the entry `fall`.
        [[gnu::always_inline]] void add_pulse(Side& s, int32_t height, const Lanes* rise, const Lanes* fall) const {
            if (height == kSwing) [[likely]] {
                for (int lane = 0; lane < kLanes; ++lane) s.state[lane] += rise[lane] - fall[lane];
                return;
            }
            const float h = static_cast<float>(height) * per_unit;
            for (int lane = 0; lane < kLanes; ++lane) s.state[lane] += h * (rise[lane] - fall[lane]);
        }
        // The frames that end by `t`, at `frame_end`, which `complete` moves on as it takes
        // each one's sums (across()).
        template <class Complete>
        void frames_until(Side& s, Time t, const Time& frame_end, Complete&& complete) const {
            while (t >= frame_end) {
                const Lanes sums = across(mean(s));
                turn(s);
                complete(sums);
            }
        }
        // The side as a run of steps and frames works on it, and back.
        using State = Side;
        static void load(const Side& s, State& state) { state = s; }
        static void store(const State& state, Side& s) { s = state; }
    };
    template <int kLanes>
    Frames<kLanes> frames() const {
        const Coefficients& c = coefficients_[filtered_];
        Frames<kLanes> f{c.at_zero, {}, {}, {}, 1.0f / unit_};
        for (int lane = 0; lane < kLanes; ++lane) {
            f.of_state[lane] = c.of_state[lane], f.turn_re[lane] = turn_re_[lane], f.turn_im[lane] = turn_im_[lane];
        }
        return f;
    }
#ifdef ZYK_WIDE_LANES
    // The speaker's stage with its two lanes as one register of eight floats, where the
    // processor has AVX: every product and sum of Frames<2>, float for float, and so the same
    // frames, in half the instructions. Inline, and only into the functions compiled for AVX
    // that make frames of it (Recorder::integrate_buffered_wide), where its vectors become
    // AVX's; apart, each would be two of SSE's.
    using Wide = float __attribute__((vector_size(32)));
    struct WideFrames {
        static constexpr bool kPulses = true;

        const Lanes* table;
        Wide of_state, turn_re, turn_im;
        float per_unit;

        using State = Wide;
        [[gnu::always_inline]] static void load(const Side& s, Wide& state) { read(s.state, state); }
        [[gnu::always_inline]] static void store(const Wide& state, Side& s) { std::memcpy(s.state, &state, sizeof state); }
        [[gnu::always_inline]] void step(Wide& s, int32_t height, Time before_end) const {
            Wide e;
            read(entry(before_end), e);
            s += static_cast<float>(height) * per_unit * e;
        }
        [[gnu::always_inline]] void pulse(Wide& s, int32_t height, Time rise_before_end, Time fall_before_end) const {
            add_pulse(s, height, entry(rise_before_end), entry(fall_before_end));
        }
        [[gnu::always_inline]] void pulse_across(Wide& s, int32_t height, Time rise_before_end, Time fall_before_next) const {
            add_pulse(s, height, entry(rise_before_end), entry_after(fall_before_next));
        }
        template <bool kRise>
        [[gnu::always_inline]] void edge(Wide& s, int32_t height, Time before_end) const {
            if (height != kSwing) [[unlikely]] return step(s, kRise ? height : -height, before_end);
            Wide e;
            read(entry(before_end), e);
            s = kRise ? s + e : s - e;
        }
        // Frames<2>'s products: each of the first lane's plus the second's.
        [[gnu::always_inline]] Lanes mean(const Wide& s) const {
            const Wide products = of_state * s;
            return __builtin_shufflevector(products, products, 0, 1, 2, 3) + __builtin_shufflevector(products, products, 4, 5, 6, 7);
        }
        [[gnu::always_inline]] void turn(Wide& s) const { s = s * turn_re + __builtin_shufflevector(s, s, 1, 0, 3, 2, 5, 4, 7, 6) * turn_im; }
        template <class Complete>
        [[gnu::always_inline]] void frames_until(Wide& s, Time t, const Time& frame_end, Complete&& complete) const {
            while (t >= frame_end) {
                const Lanes sums = across(mean(s));
                turn(s);
                complete(sums);
            }
        }
        const Lanes* entry(Time before_end) const { return table + (before_end >> kEntryShift) * 2; }
        const Lanes* entry_after(Time before_next) const { return table + ~static_cast<int64_t>(before_next >> kEntryShift) * 2; }
        [[gnu::always_inline]] void add_pulse(Wide& s, int32_t height, const Lanes* rise_entry, const Lanes* fall_entry) const {
            Wide rise, fall;
            read(rise_entry, rise);
            read(fall_entry, fall);
            if (height == kSwing) [[likely]] {
                s += rise - fall;
                return;
            }
            s += static_cast<float>(height) * per_unit * (rise - fall);
        }
        [[gnu::always_inline]] static void read(const Lanes* lanes, Wide& w) { std::memcpy(&w, lanes, sizeof w); }
    };
    // The figures the wide way makes frames with: the speaker's as WideFrames, a DAC's as
    // Frames<1>, whose one lane an AVX register holds as it is.
    template <int kLanes>
    std::conditional_t<kLanes == 2, WideFrames, Frames<1>> wide_frames() const {
        if constexpr (kLanes == 1) {
            return frames<1>();
        } else {
            const Frames<2> f = frames<2>();
            WideFrames w{f.table, {}, {}, {}, f.per_unit};
            std::memcpy(&w.of_state, f.of_state, sizeof w.of_state);
            std::memcpy(&w.turn_re, f.turn_re, sizeof w.turn_re);
            std::memcpy(&w.turn_im, f.turn_im, sizeof w.turn_im);
            return w;
        }
    }
#endif
    // Whether this stage's frames are made the wide way: where the processor has AVX and wide
    // lanes are wanted.
    bool wide() const { return wide_; }
    // Whether the stages built from now on take the wide way where they can: a test's choice,
    // to compare the two ways.
    static bool wide_lanes_wanted;

    // The sum of a mean's products in every lane, added in one order whatever the compiler.
    static Lanes across(Lanes products) {
        products += __builtin_shufflevector(products, products, 2, 3, 0, 1);
        return products + __builtin_shufflevector(products, products, 1, 0, 3, 2);
    }
    // The sums of two sides' products: the left's in lane 0, the right's in lane 1, each added
    // in the order across() adds.
    static Lanes across(Lanes left, Lanes right) {
        const Lanes halves = __builtin_shufflevector(left, right, 0, 4, 1, 5) + __builtin_shufflevector(left, right, 2, 6, 3, 7);
        return halves + __builtin_shufflevector(halves, halves, 2, 3, 0, 1);
    }

    // The card's output low-pass, which its mixer switches: on, or only the DC block. The
    // frame under way keeps its steps' share of the mean as the filter they came through
    // counted it.
    void set_filtered(bool on) { filtered_ = on && switchable_ ? 1 : 0; }

    // Whether the recorder has this stage among those it makes frames of, and for how many
    // frames no level has moved through it.
    bool live = false;
    uint32_t quiet_frames = 0;

private:
    // The frame's mean is of_state . state, each complex weight as (re, -im), so that the
    // products' real parts are the sums of their lanes; the share of the steps is weighed by
    // 1. The table: for each entry i, e^(p d) for every mode and the steps' share, at d the
    // middle of the entry's stretch, (i + 1/2) 2^kEntryShift units before the frame's end.
    // Where pulses are taken, as many entries before the one of 0 units are for times after
    // the end, by the next frame's: entry -1 - i for the middle of the next frame's entry i.
    // Each holds the modes that the frame's end turns into that entry's, a share that takes
    // their part back out of this frame's mean, and the next frame's share in its own float.
    struct Coefficients {
        Lanes of_state[kMaxLanes] = {};
        std::vector<Lanes> table;
        const Lanes* at_zero = nullptr;  // the entry of 0 units
    };

    // The state's unit, in the recorder's: the speaker's kSwing, so that a pulse adds the
    // difference of two entries without a multiplication (levels that move otherwise, rare on
    // the speaker, are scaled to it); 1 for the DACs, whose levels move by any height.
    float unit_ = 1;
    int lanes_ = 1;
    bool switchable_ = false;
    int filtered_ = 0;  // which coefficients are heard: [0] unfiltered or the only ones, [1] the card's low-pass
    Lanes turn_re_[kMaxLanes] = {};
    Lanes turn_im_[kMaxLanes] = {};
    bool wide_ = false;
    Coefficients coefficients_[2];
    Side sides_[2];
};

}  // namespace pc
