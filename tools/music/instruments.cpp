#include "tools/music/instruments.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>

namespace music {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Peak of every normalised sample: close to full scale, so that the mix is set by the channel
// volumes and the quiet voices still use enough of the 8 bits.
constexpr double kPeak = 124.0;

using Wave = std::vector<double>;

double rate_at_period(uint16_t period) { return static_cast<double>(kPeriodClockHz) / period; }

// White noise from a fixed xorshift generator: the same bytes on every build.
class Noise {
public:
    explicit Noise(uint32_t seed) : state_(seed) {}
    double next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<double>(state_) / 2147483648.0 - 1.0;
    }

private:
    uint32_t state_;
};

size_t even_length(double seconds, double rate_hz) {
    size_t n = static_cast<size_t>(seconds * rate_hz);
    return n + (n & 1);
}

// A harmonic series with `cycles` whole periods over `length` samples, harmonic k weighted by
// weight(k), starting at phase `phase` (in cycles). Whole cycles make any stretch of whole
// cycles loop without a seam.
void add_harmonics(Wave& wave, double cycles, int harmonics, double phase,
                   const std::function<double(int)>& weight, double gain = 1.0) {
    const double length = static_cast<double>(wave.size());
    for (size_t i = 0; i < wave.size(); ++i) {
        const double x = cycles * static_cast<double>(i) / length + phase;
        double v = 0;
        for (int k = 1; k <= harmonics; ++k) v += weight(k) * std::sin(2 * kPi * k * x);
        wave[i] += gain * v;
    }
}

double saw_weight(int k) { return 1.0 / k; }

// Scales to kPeak and rounds. Samples without a loop are faded over their last `fade` samples to
// exactly 0, because the player holds a finished voice on its last byte.
std::vector<int8_t> normalise(Wave wave, size_t fade) {
    for (size_t i = 0; i < fade && i < wave.size(); ++i)
        wave[wave.size() - 1 - i] *= static_cast<double>(i) / static_cast<double>(fade);
    double peak = 0;
    for (double v : wave) peak = std::max(peak, std::fabs(v));
    std::vector<int8_t> data(wave.size());
    for (size_t i = 0; i < wave.size(); ++i)
        data[i] = static_cast<int8_t>(std::lround(peak > 0 ? wave[i] * kPeak / peak : 0));
    return data;
}

void one_shot(Instrument& instrument, Wave wave) {
    instrument.data = normalise(std::move(wave), 64);
    instrument.loop_start_bytes = 0;
    instrument.loop_length_bytes = 0;
}

void looped(Instrument& instrument, Wave wave, size_t loop_start) {
    instrument.data = normalise(std::move(wave), 0);
    instrument.loop_start_bytes = static_cast<uint32_t>(loop_start);
    instrument.loop_length_bytes = static_cast<uint32_t>(instrument.data.size() - loop_start);
}

// ---- Drums

// A sine falling from a thump to a low boom, with a short noise click on top, driven into a soft
// clip for punch. Meant for period 214.
Wave kick_wave() {
    const double rate = rate_at_period(214);
    Wave wave(even_length(0.30, rate));
    Noise noise(0x1234567);
    double phase = 0;
    for (size_t i = 0; i < wave.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double freq = 46 + 150 * std::exp(-t / 0.022);
        phase += 2 * kPi * freq / rate;
        const double body = std::sin(phase) * std::exp(-t / 0.15);
        const double click = 0.35 * noise.next() * std::exp(-t / 0.0025);
        wave[i] = std::tanh(2.2 * (body + click));
    }
    return wave;
}

void kick(Instrument& instrument) { one_shot(instrument, kick_wave()); }

// Two drum-head tones under a burst of noise that decays a little slower. Period 214.
void snare(Instrument& instrument) {
    const double rate = rate_at_period(214);
    Wave wave(even_length(0.30, rate));
    Noise noise(0xBEEF01);
    double low = 0;
    for (size_t i = 0; i < wave.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double head = 0.7 * std::sin(2 * kPi * 185 * t) * std::exp(-t / 0.045) +
                            0.35 * std::sin(2 * kPi * 330 * t) * std::exp(-t / 0.03);
        const double white = noise.next();
        low += 0.35 * (white - low);  // some of the hiss taken off the top
        const double rattle = (0.6 * low + 0.4 * white) * std::exp(-t / 0.085);
        wave[i] = std::tanh(1.6 * (head + 1.1 * rattle));
    }
    one_shot(instrument, std::move(wave));
}

// High-passed noise; the decay makes it a closed or an open hat. Period 113.
void hat(Instrument& instrument, double seconds, double decay_s, uint32_t seed) {
    const double rate = rate_at_period(113);
    Wave wave(even_length(seconds, rate));
    Noise noise(seed);
    double low = 0;
    for (size_t i = 0; i < wave.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double white = noise.next();
        low += 0.45 * (white - low);
        const double attack = std::min(1.0, t / 0.0008);
        wave[i] = (white - low) * attack * std::exp(-t / decay_s);
    }
    one_shot(instrument, std::move(wave));
}

// Noise with a ring of inharmonic partials, a long decay. Period 214.
Wave crash_wave() {
    const double rate = rate_at_period(214);
    Wave wave(even_length(1.5, rate));
    Noise noise(0xC0FFEE);
    double low = 0;
    const double ring[] = {2870, 3910, 5230, 6470};
    for (size_t i = 0; i < wave.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double white = noise.next();
        low += 0.3 * (white - low);
        double metal = 0;
        for (double f : ring) metal += std::sin(2 * kPi * f * t + f);
        const double attack = std::min(1.0, t / 0.002);
        wave[i] = (0.8 * (white - low) + 0.08 * metal) * attack * std::exp(-t / 0.5);
    }
    return wave;
}

void crash(Instrument& instrument) { one_shot(instrument, crash_wave()); }

// A section starts with kick and cymbal at once, on the one drum channel: both in one sample.
void crash_kick(Instrument& instrument) {
    Wave wave = crash_wave();
    const Wave boom = kick_wave();
    for (size_t i = 0; i < boom.size(); ++i) wave[i] = 0.55 * wave[i] + 0.9 * boom[i];
    one_shot(instrument, std::move(wave));
}

// A pitched drum for fills: a sine that drops by a third as it decays. Period 428 gives about
// 110 Hz; other notes transpose it.
void tom(Instrument& instrument) {
    const double rate = rate_at_period(428);
    Wave wave(even_length(0.36, rate));
    Noise noise(0x70A7);
    double phase = 0;
    for (size_t i = 0; i < wave.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        phase += 2 * kPi * 110 * (1 + 0.5 * std::exp(-t / 0.04)) / rate;
        wave[i] = std::tanh(1.5 * (std::sin(phase) + 0.15 * noise.next() * std::exp(-t / 0.01))) *
                  std::exp(-t / 0.13);
    }
    one_shot(instrument, std::move(wave));
}

// Plain looped noise: under a slide up it becomes the riser of a build-up.
void noise_loop(Instrument& instrument) {
    Wave wave(4096);
    Noise noise(0x5EED);
    double low = 0;
    for (double& v : wave) {
        low += 0.5 * (noise.next() - low);
        v = low;
    }
    looped(instrument, std::move(wave), 0);
}

// ---- Tonal voices

// A saw bass, 64-byte cycle (C-2 is 130.8 Hz). The first cycles are bright and darken, like a
// closing filter; the last two cycles loop.
void bass(Instrument& instrument) {
    constexpr int kCycle = 64;
    constexpr int kCycles = 22;
    Wave wave(kCycle * kCycles, 0.0);
    for (int c = 0; c < kCycles; ++c) {
        const double cutoff = 4.5 + 16 * std::exp(-c / 3.5);
        Wave one(kCycle, 0.0);
        add_harmonics(one, 1, 24, 0, [&](int k) {
            const double shape = saw_weight(k) / std::sqrt(1 + std::pow(k / cutoff, 4));
            return k == 1 ? shape * 1.6 : shape;  // a rounder fundamental
        });
        std::copy(one.begin(), one.end(), wave.begin() + c * kCycle);
    }
    looped(instrument, std::move(wave), kCycle * (kCycles - 2));
}

// The lead: two saws a few cents either side of the note and a square on it. 4096 bytes hold
// 127, 129 and 128 cycles of them, so the loop is seamless and beats slowly like a chorus;
// the average cycle is 32 bytes.
void lead(Instrument& instrument) {
    Wave wave(4096, 0.0);
    auto soft_saw = [](int k) { return saw_weight(k) * std::exp(-k / 9.0); };
    add_harmonics(wave, 127, 12, 0.0, soft_saw);
    add_harmonics(wave, 129, 12, 0.37, soft_saw);
    add_harmonics(wave, 128, 11, 0.0, [](int k) { return k % 2 ? 1.0 / k : 0.0; }, 0.45);
    looped(instrument, std::move(wave), 0);
}

// A chord in one sample: pure-interval triads, each tone a pair of oscillators one cycle either
// side of its count over the 5120-byte loop. The root has 160 cycles (32 bytes each), so the
// chord is named by its root note.
void pad(Instrument& instrument, int third_cycles) {
    Wave wave(5120, 0.0);
    auto soft = [](int k) { return 1.0 / std::pow(k, 1.6); };
    const int tones[] = {160, third_cycles, 240, 320};
    const double gains[] = {1.0, 0.8, 0.8, 0.35};
    double phase = 0.11;
    for (int t = 0; t < 4; ++t) {
        for (int detune : {-1, 1}) {
            add_harmonics(wave, tones[t] + detune, 6, phase, soft, gains[t]);
            phase += 0.29;
        }
    }
    looped(instrument, std::move(wave), 0);
}

// The chip sound for arpeggio chords: a 30 % pulse with 32-byte cycles.
void chip(Instrument& instrument) {
    constexpr double kDuty = 0.3;
    Wave wave(256, 0.0);
    for (size_t i = 0; i < wave.size(); ++i) {
        const double x = static_cast<double>(i) / 32.0;
        for (int k = 1; k <= 12; ++k)
            wave[i] += 2 / (k * kPi) * std::sin(kPi * k * kDuty) * std::cos(2 * kPi * k * (x - kDuty / 2));
    }
    looped(instrument, std::move(wave), 0);
}

// A soft flute: sine with a little second and third harmonic, breath noise on the attack;
// the last four 32-byte cycles loop.
void flute(Instrument& instrument) {
    constexpr int kCycle = 32;
    constexpr int kCycles = 48;
    Wave wave(kCycle * kCycles, 0.0);
    add_harmonics(wave, kCycles, 3, 0, [](int k) { return k == 1 ? 1.0 : (k == 2 ? 0.22 : 0.1); });
    Noise noise(0xF1);
    const size_t breath = kCycle * 24;
    for (size_t i = 0; i < breath; ++i) {
        const double fade = 1.0 - static_cast<double>(i) / breath;
        wave[i] = wave[i] * (0.6 + 0.4 * (1 - fade)) + 0.35 * fade * fade * noise.next();
    }
    looped(instrument, std::move(wave), kCycle * (kCycles - 4));
}

// A bell from frequency modulation at a 7:2 ratio, which gives its inharmonic ring; the
// carrier has 32-byte cycles. It rings out, no loop.
void bell(Instrument& instrument) {
    const double rate = rate_at_period(428);
    Wave wave(even_length(1.3, rate));
    for (size_t i = 0; i < wave.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double x = static_cast<double>(i) / 32.0;
        const double index = 2.4 * std::exp(-t / 0.3);
        const double attack = std::min(1.0, t / 0.003);
        wave[i] = std::sin(2 * kPi * x + index * std::sin(2 * kPi * 3.5 * x)) * attack *
                  std::exp(-t / 0.45);
    }
    one_shot(instrument, std::move(wave));
}

const std::map<std::string, std::function<void(Instrument&)>>& voices() {
    static const std::map<std::string, std::function<void(Instrument&)>> table = {
        {"kick", kick},
        {"snare", snare},
        {"closed_hat", [](Instrument& i) { hat(i, 0.08, 0.018, 0xA5A5); }},
        {"open_hat", [](Instrument& i) { hat(i, 0.34, 0.10, 0x5A5A); }},
        {"crash", crash},
        {"crash_kick", crash_kick},
        {"tom", tom},
        {"noise", noise_loop},
        {"bass", bass},
        {"lead", lead},
        {"pad_minor", [](Instrument& i) { pad(i, 192); }},  // 6:5 above the root
        {"pad_major", [](Instrument& i) { pad(i, 200); }},  // 5:4 above the root
        {"chip", chip},
        {"flute", flute},
        {"bell", bell},
    };
    return table;
}

}  // namespace

bool synthesize(const std::string& voice, Instrument& instrument) {
    const auto found = voices().find(voice);
    if (found == voices().end()) return false;
    found->second(instrument);
    return true;
}

std::vector<std::string> voice_names() {
    std::vector<std::string> names;
    for (const auto& [name, make] : voices()) names.push_back(name);
    return names;
}

}  // namespace music
