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
// that output over the frame: a step at d units before the frame's end adds s e^(p d) to the
// mode (a table over d), and the frame's end carries every mode on by e^(p L).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/pc/clock.h"

namespace pc {

// The recorder's sources, by the device each one is, and so by the stage it sounds through.
enum class Output : uint8_t { speaker, parallel_port_dac, card_dac };
constexpr int kOutputs = 3;

class AnalogStage {
public:
    // The stage of `output` for frames of rate_hz.
    AnalogStage(Output output, uint32_t rate_hz);

    // Four floats: two modes as complex numbers, re and im side by side (a real pole's im
    // stays 0). The speaker's six poles take two of them, the other stages' three one.
    using Lanes = float __attribute__((vector_size(16)));
    static constexpr int kMaxLanes = 2;

    // What one side of the stage holds between changes: each mode at the frame's start, the
    // frame's steps so far each times e^(p d), and the sum of those steps.
    struct Side {
        Lanes modes[kMaxLanes] = {};
        Lanes accumulated[kMaxLanes] = {};
        float steps = 0;
    };
    int lanes() const { return lanes_; }
    Side& side(int index) { return sides_[index]; }

    // The level moves by `height` at `before_end` units before the end of the frame being
    // made (0 < before_end <= the frame's length).
    template <int kLanes>
    void step(Side& s, float height, Time before_end) const {
        const Lanes* e = &table_[index(before_end) * kLanes];
        s.steps += height;
        for (int lane = 0; lane < kLanes; ++lane) s.accumulated[lane] += height * e[lane];
    }
    // A pulse of `height` within the frame: from `rise_before_end` to `fall_before_end` units
    // before its end; the level is as it was after it.
    template <int kLanes>
    void pulse(Side& s, float height, Time rise_before_end, Time fall_before_end) const {
        const Lanes* rise = &table_[index(rise_before_end) * kLanes];
        const Lanes* fall = &table_[index(fall_before_end) * kLanes];
        for (int lane = 0; lane < kLanes; ++lane) s.accumulated[lane] += height * (rise[lane] - fall[lane]);
    }
    // The mean of the output over the frame being made, in the recorder's units, where the
    // device's full scale is full scale; and the side stepped on to the next frame.
    template <int kLanes>
    float end_frame(Side& s) const {
        const Coefficients& c = coefficients_[filtered_];
        Lanes sum = c.of_held[0] * s.modes[0] + c.of_steps[0] * s.accumulated[0];
        for (int lane = 1; lane < kLanes; ++lane) sum += c.of_held[lane] * s.modes[lane] + c.of_steps[lane] * s.accumulated[lane];
        const float mean = sum[0] + sum[1] + sum[2] + sum[3] - c.of_step_sum * s.steps;
        for (int lane = 0; lane < kLanes; ++lane) {
            const Lanes v = s.modes[lane];
            const Lanes swapped = __builtin_shufflevector(v, v, 1, 0, 3, 2);
            s.modes[lane] = v * frame_re_[lane] + swapped * frame_im_[lane] + s.accumulated[lane];
            s.accumulated[lane] = Lanes{};
        }
        s.steps = 0;
        return mean;
    }
    // The table's step nearest to `before_end` units.
    size_t index(Time before_end) const { return (before_end * index_per_unit_ + (uint64_t{1} << 31)) >> 32; }
    // The card's output low-pass, which its mixer switches: on, or only the DC block.
    void set_filtered(bool on) { filtered_ = on && switchable_ ? 1 : 0; }

    // Whether the recorder has this stage among those it makes frames of, and for how many
    // frames no level has moved through it.
    bool live = false;
    uint32_t quiet_frames = 0;

private:
    // The frame's mean is of_held . modes + of_steps . accumulated - of_step_sum * steps; each
    // lane pair holds a complex coefficient as (re, -im), so that the products' real parts
    // are the sums of their lanes.
    struct Coefficients {
        Lanes of_held[kMaxLanes] = {};
        Lanes of_steps[kMaxLanes] = {};
        float of_step_sum = 0;
    };

    int lanes_ = 1;
    bool switchable_ = false;
    int filtered_ = 0;  // which coefficients are heard: [0] unfiltered or the only ones, [1] the card's low-pass
    uint64_t index_per_unit_ = 0;  // 2^32 table steps per unit of time
    std::vector<Lanes> table_;     // e^(p d) for d = 0, L / kTableSteps, ..., L: lanes_ a step
    Lanes frame_re_[kMaxLanes] = {};  // e^(p L) as (re, re) and (-im, im) per mode
    Lanes frame_im_[kMaxLanes] = {};
    Coefficients coefficients_[2];
    Side sides_[2];
};

}  // namespace pc
