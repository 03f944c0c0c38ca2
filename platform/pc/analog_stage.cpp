#include "platform/pc/analog_stage.h"

#include <cmath>
#include <cstdlib>
#include <complex>
#include <numbers>

#include "platform/pc/parallel_port.h"
#include "platform/pc/speaker.h"

namespace pc {

static_assert(AnalogStage::kSwing == 2 * Speaker::kAmplitude);

namespace {

using Complex = std::complex<double>;
constexpr double kPi = std::numbers::pi;

// The plain product of two complex numbers, for the table's thousands of them: all are
// finite, and the library's product checks each for infinities and NaNs.
Complex product(Complex a, Complex b) { return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()}; }

// A filter as its poles and zeros (rad/s) and its gain: H(s) = gain prod(s - z) / prod(s - p).
struct Filter {
    std::vector<Complex> poles;
    std::vector<Complex> zeros;
    double gain = 1;
    Filter& then(const Filter& next) {
        poles.insert(poles.end(), next.poles.begin(), next.poles.end());
        zeros.insert(zeros.end(), next.zeros.begin(), next.zeros.end());
        gain *= next.gain;
        return *this;
    }
    Complex residue(Complex pole) const {
        Complex r = gain;
        for (const Complex z : zeros) r *= pole - z;
        // Every pole but the nearest, which is the pole itself.
        size_t self = 0;
        for (size_t i = 1; i < poles.size(); ++i) {
            if (std::abs(poles[i] - pole) < std::abs(poles[self] - pole)) self = i;
        }
        for (size_t i = 0; i < poles.size(); ++i) {
            if (i != self) r /= pole - poles[i];
        }
        return r;
    }
};

// Butterworth sections of order 1 to 3 at corner_hz, where the response is 3 dB down.
std::vector<Complex> butterworth_poles(int order, double corner_hz) {
    const double w = 2 * kPi * corner_hz;
    std::vector<Complex> poles;
    for (int k = 0; k < order; ++k) {
        Complex p = w * std::polar(1.0, kPi * (2.0 * k + order + 1) / (2.0 * order));
        if (std::abs(p.imag()) < 1e-9 * w) p = p.real();
        poles.push_back(p);
    }
    return poles;
}
Filter low_pass(int order, double corner_hz) {
    return Filter{butterworth_poles(order, corner_hz), {}, std::pow(2 * kPi * corner_hz, order)};
}
Filter high_pass(int order, double corner_hz) {
    return Filter{butterworth_poles(order, corner_hz), std::vector<Complex>(static_cast<size_t>(order), 0.0), 1.0};
}

// The stages, from published figures of the hardware:
// - The PC speaker: a small cone in a small case passes little below about 120 Hz and little
//   above about 4.3 kHz; each edge falls as a third-order section.
// - The DAC boxes on the parallel port: a resistor ladder into a small amplifier, whose
//   second-order low-pass lies at about 9 kHz, and the output capacitor, which blocks DC.
// - The Sound Blaster Pro's DAC: its output low-pass at about 3.2 kHz, second order, which
//   the mixer switches off with bit 5 of register 0x0E, and the output capacitor.
// The capacitor's corner is ours to choose below 20 Hz: 16 Hz settles a DC offset within a
// tenth of a second and takes a tenth of a decibel at 100 Hz.
constexpr double kDcBlockHz = 16;
Filter dc_block() { return high_pass(1, kDcBlockHz); }

Filter design(Output output, bool filtered) {
    switch (output) {
    case Output::speaker: return high_pass(3, 120).then(low_pass(3, 4300));
    case Output::parallel_port_dac: return low_pass(2, 9000).then(dc_block());
    case Output::card_dac: return filtered ? low_pass(2, 3200).then(dc_block()) : dc_block();
    }
    return dc_block();
}

// The device's full scale, as it drives the recorder, becomes the recorder's full scale: the
// 8-bit DAC's full swing is the WAV's. The speaker keeps the level its pin gives, a swing from
// always low to always high of half the WAV's range: the cone's high-pass answers a swing
// from a level held long with a jump of the whole swing away from zero, and its sections ring
// on top of that, so the intro's music at full swing reaches over half of the range there and
// would clip at twice this scale.
double gain_to_full_scale(Output output) {
    switch (output) {
    case Output::speaker: return 1;
    case Output::parallel_port_dac: return 32767.0 / (128 * ParallelPort::kLevelPerStep);
    case Output::card_dac: return 1;
    }
    return 1;
}

}  // namespace

AnalogStage::AnalogStage(Output output, uint32_t rate_hz) {
    // The modes: the poles of the filtered design, one of each conjugate pair, pairs first;
    // the unfiltered card shares them, its one pole among them.
    const Filter full = design(output, true);
    std::vector<Complex> modes;
    for (const Complex p : full.poles) {
        if (p.imag() > 0) modes.push_back(p);
    }
    const size_t complex_modes = modes.size();
    for (const Complex p : full.poles) {
        if (p.imag() == 0) modes.push_back(p);
    }
    // Each mode's floats in the state, and then the steps' share of the mean.
    std::vector<size_t> first_float;
    size_t floats = 0;
    for (size_t m = 0; m < modes.size(); ++m) {
        first_float.push_back(floats);
        floats += m < complex_modes ? 2 : 1;
    }
    const size_t share = floats++;
    // The speaker's source is the one that makes pulses, and its stage the one of two lanes.
    const bool pulses = output == Output::speaker;
    const size_t next_share = pulses ? floats++ : 0;
    lanes_ = static_cast<int>((floats + 3) / 4);
    // A frame's end exchanges the two shares as the two floats of a complex mode.
    if (lanes_ > kMaxLanes || (lanes_ == 2) != pulses || (pulses && share % 2 != 0)) std::abort();
    switchable_ = output == Output::card_dac;
    const double frame_seconds = 1.0 / rate_hz;
    const Time long_frame = kSecond / rate_hz + 1;
    const size_t entries = static_cast<size_t>(long_frame >> kEntryShift) + 1;
    const auto at = [](Lanes* lanes, size_t index) -> float& { return reinterpret_cast<float*>(lanes)[index]; };
    for (size_t m = 0; m < modes.size(); ++m) {
        const Complex e = std::exp(modes[m] * frame_seconds);
        const size_t f = first_float[m];
        at(turn_re_, f) = static_cast<float>(e.real());
        if (m < complex_modes) {
            at(turn_re_, f + 1) = static_cast<float>(e.real());
            at(turn_im_, f) = static_cast<float>(-e.imag());
            at(turn_im_, f + 1) = static_cast<float>(e.imag());
        }
    }
    // The share is emptied at a frame's end, and takes the next frame's where there is one.
    if (pulses) at(turn_im_, share) = 1;
    if (output == Output::speaker) unit_ = kSwing;
    const double gain = gain_to_full_scale(output);
    for (int set = 0; set < (switchable_ ? 2 : 1); ++set) {
        const Filter filter = design(output, switchable_ ? set == 1 : true);
        // Each mode's weight in the frame's mean: the mean over a frame of a mode that rose by
        // s at d before the frame's end is s (e^(p d) - 1) / (p L), times the mode's q in the
        // output (twice the real part for a conjugate pair). Modes outside this set's filter
        // weigh nothing.
        std::vector<Complex> weights(modes.size(), 0.0);
        for (size_t m = 0; m < modes.size(); ++m) {
            const Complex p = modes[m];
            bool in_filter = false;
            for (const Complex q : filter.poles) in_filter = in_filter || std::abs(q - p) < 1e-9 * std::abs(p);
            if (in_filter) weights[m] = gain * (m < complex_modes ? 2 : 1) * filter.residue(p) / (p * p * frame_seconds);
        }
        Coefficients& c = coefficients_[set];
        // A mode that stood at v at the frame's start ends it at v e^(p L) and adds
        // weight (e^(p L) - 1) v to the mean: the end weighs weight (1 - e^(-p L)).
        for (size_t m = 0; m < modes.size(); ++m) {
            // The state counts in unit_: its weights give the recorder's units.
            const Complex of_end = double{unit_} * weights[m] * (1.0 - std::exp(-modes[m] * frame_seconds));
            at(c.of_state, first_float[m]) = static_cast<float>(of_end.real());
            if (m < complex_modes) at(c.of_state, first_float[m] + 1) = static_cast<float>(-of_end.imag());
        }
        at(c.of_state, share) = unit_;
        // A step s at d before the end adds weight (e^(p d) - 1) s to the mean, where the end
        // it adds s e^(p d) to counts weight (1 - e^(-p L)) e^(p d) s: the share corrects by
        // the difference, weight (e^(-p (L - d)) - 1) s.
        // Each mode's e^(p d) from one entry to the next by its factor over an entry, in
        // doubles, whose rounding over the table stays far below the floats kept.
        const double entry_seconds = std::ldexp(1.0, kEntryShift) / static_cast<double>(kSecond);
        std::vector<Complex> e(modes.size()), per_entry(modes.size()), back_a_frame(modes.size());
        for (size_t m = 0; m < modes.size(); ++m) {
            e[m] = std::exp(modes[m] * (0.5 * entry_seconds));
            per_entry[m] = std::exp(modes[m] * entry_seconds);
            back_a_frame[m] = std::exp(-modes[m] * frame_seconds);
        }
        const size_t zero_entry = pulses ? entries : 0;
        c.table.assign((zero_entry + entries) * static_cast<size_t>(lanes_), Lanes{});
        Lanes* const zero = &c.table[zero_entry * static_cast<size_t>(lanes_)];
        c.at_zero = zero;
        for (size_t i = 0; i < entries; ++i) {
            Lanes* entry = &zero[i * static_cast<size_t>(lanes_)];
            double correction = 0;
            for (size_t m = 0; m < modes.size(); ++m) {
                at(entry, first_float[m]) = static_cast<float>(e[m].real());
                if (m < complex_modes) at(entry, first_float[m] + 1) = static_cast<float>(e[m].imag());
                const Complex ahead = product(e[m], back_a_frame[m]);
                correction += weights[m].real() * (ahead.real() - 1.0) - weights[m].imag() * ahead.imag();
                e[m] = product(e[m], per_entry[m]);
            }
            at(entry, share) = static_cast<float>(correction);
        }
        // A step s at d' before the next frame's end, L - d' after this one's, adds
        // s e^(p (d' - L)) to the modes, which the frame's end turns into s e^(p d'), as the
        // next frame's entry for d' has it. This frame's mean must not see it: its share takes
        // back what the modes add to the mean, in the floats the mean multiplies. The next
        // frame's share is the step's at d': weight (e^(-p (L - d')) - 1) s.
        for (size_t m = 0; m < modes.size(); ++m) e[m] = std::exp(modes[m] * (0.5 * entry_seconds - frame_seconds));
        for (size_t i = 0; i < zero_entry; ++i) {
            Lanes* entry = zero - (i + 1) * static_cast<size_t>(lanes_);
            double next_correction = 0;
            for (size_t m = 0; m < modes.size(); ++m) {
                at(entry, first_float[m]) = static_cast<float>(e[m].real());
                if (m < complex_modes) at(entry, first_float[m] + 1) = static_cast<float>(e[m].imag());
                next_correction += weights[m].real() * (e[m].real() - 1.0) - weights[m].imag() * e[m].imag();
                e[m] = product(e[m], per_entry[m]);
            }
            double in_mean = 0;
            for (size_t f = 0; f < share; ++f) in_mean += double{at(c.of_state, f)} * double{at(entry, f)};
            at(entry, share) = static_cast<float>(-in_mean / unit_);
            at(entry, next_share) = static_cast<float>(next_correction);
        }
    }
    filtered_ = switchable_ ? 1 : 0;
#ifdef ZYK_WIDE_LANES
    wide_ = wide_lanes_wanted && __builtin_cpu_supports("avx");
#endif
}

bool AnalogStage::wide_lanes_wanted = true;

}  // namespace pc
