#include "platform/pc/analog_stage.h"

#include <cmath>
#include <complex>
#include <numbers>

#include "platform/pc/parallel_port.h"

namespace pc {

namespace {

using Complex = std::complex<double>;
constexpr double kPi = std::numbers::pi;
constexpr int kTableSteps = 2048;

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
    for (const Complex p : full.poles) {
        if (p.imag() == 0) modes.push_back(p);
    }
    lanes_ = static_cast<int>((modes.size() + 1) / 2);
    switchable_ = output == Output::card_dac;
    const double frame_seconds = 1.0 / rate_hz;
    const double frame_units = static_cast<double>(kSecond) / rate_hz;
    index_per_unit_ = static_cast<uint64_t>(std::llround(std::ldexp(kTableSteps / frame_units, 32)));
    const auto lane = [](Lanes* lanes, size_t mode) -> float* {
        return reinterpret_cast<float*>(&lanes[mode / 2]) + 2 * (mode % 2);
    };
    table_.assign(static_cast<size_t>(kTableSteps + 2) * static_cast<size_t>(lanes_), Lanes{});
    for (size_t i = 0; i < static_cast<size_t>(kTableSteps + 2); ++i) {
        const double d = frame_seconds * static_cast<double>(i) / kTableSteps;
        for (size_t m = 0; m < modes.size(); ++m) {
            const Complex e = std::exp(modes[m] * d);
            float* f = lane(&table_[i * static_cast<size_t>(lanes_)], m);
            f[0] = static_cast<float>(e.real());
            f[1] = static_cast<float>(e.imag());
        }
    }
    for (size_t m = 0; m < modes.size(); ++m) {
        const Complex e = std::exp(modes[m] * frame_seconds);
        float* re = lane(frame_re_, m);
        float* im = lane(frame_im_, m);
        re[0] = re[1] = static_cast<float>(e.real());
        im[0] = static_cast<float>(-e.imag());
        im[1] = static_cast<float>(e.imag());
    }
    const double gain = gain_to_full_scale(output);
    for (int set = 0; set < (switchable_ ? 2 : 1); ++set) {
        const Filter filter = design(output, switchable_ ? set == 1 : true);
        Coefficients& c = coefficients_[set];
        double step_sum = 0;
        for (size_t m = 0; m < modes.size(); ++m) {
            const Complex p = modes[m];
            bool in_filter = false;
            for (const Complex q : filter.poles) in_filter = in_filter || std::abs(q - p) < 1e-9 * std::abs(p);
            if (!in_filter) continue;
            const double weight = p.imag() > 0 ? 2 : 1;
            const Complex of_steps = gain * weight * filter.residue(p) / (p * p * frame_seconds);
            const Complex of_held = of_steps * (std::exp(p * frame_seconds) - 1.0);
            float* h = lane(c.of_held, m);
            float* s = lane(c.of_steps, m);
            h[0] = static_cast<float>(of_held.real());
            h[1] = static_cast<float>(-of_held.imag());
            s[0] = static_cast<float>(of_steps.real());
            s[1] = static_cast<float>(-of_steps.imag());
            step_sum += of_steps.real();
        }
        c.of_step_sum = static_cast<float>(step_sum);
    }
    filtered_ = switchable_ ? 1 : 0;
}

}  // namespace pc
