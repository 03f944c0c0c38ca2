// Each device as it sounded: the analog output stage between the machine's levels and the
// recording. The intro plays a module of one looped cycle at a chosen period on each device;
// the same run without the stage gives the levels at the pins. The stage is linear, so at the
// tone's frequency the two differ by exactly the stage's response, which each case works out
// from the stage's design (Butterworth sections at the corners the devices' figures give) and
// compares within 1 dB. The speaker's pulse carrier, folded into the frames without the
// stage, must be gone with it, and no device may leave DC in the sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

#include "platform/pc/pc.h"
#include "platform/pc/speaker.h"
#include "src/intro/intro.h"
#include "src/module/format.h"
#include "tests/module/module_builder.h"
#include "tests/support/machine_fixture.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr uint32_t kFrameRateHz = 48000;
// The stretch measured: the music has started well before and the DC block has settled.
constexpr double kFrom = 2.0, kTo = 3.0;

// A module that holds one note from its first row on: instrument 1, a cycle of `cycle` bytes
// looped after a first word, at `period`; with a second channel's note when `chord`.
std::vector<uint8_t> tone_module(const std::vector<uint8_t>& cycle, uint16_t period, bool chord = false) {
    test::ModuleBuilder module;
    std::vector<uint8_t> data = {cycle[0], cycle[1]};
    data.insert(data.end(), cycle.begin(), cycle.end());
    module.instruments[0] = test::looped(data, 1, static_cast<uint16_t>(cycle.size() / 2));
    std::vector<uint8_t> bytes = module.bytes();
    std::fill_n(bytes.begin() + static_cast<long>(module.header_bytes()), 1024, 0);
    for (int channel = 0; channel < (chord ? 2 : 1); ++channel) {
        const auto cell = encode_cell({static_cast<uint16_t>(channel == 0 ? period : period * 3 / 2), 1, 0, 0});
        std::copy(cell.bytes, cell.bytes + kCellBytes, bytes.begin() + static_cast<long>(module.header_bytes() + 4 * channel));
    }
    return bytes;
}

std::vector<uint8_t> sine_cycle(size_t bytes) {
    std::vector<uint8_t> cycle;
    for (size_t i = 0; i < bytes; ++i) cycle.push_back(static_cast<uint8_t>(std::lround(120 * std::sin(2 * kPi * i / bytes))));
    return cycle;
}

// Every frame, interleaved left and right, of the intro playing `module` with the menu's
// answers `keys` until `seconds`.
std::vector<int16_t> frames_of(const std::vector<uint8_t>& module, const std::string& keys, bool analog, double seconds) {
    test::TempDir dir;
    dir.write(kMusicFileName, module);
    pc::Config config;
    config.dos_dir = dir.path.string();
    config.escape_at = pc::from_seconds(seconds);
    config.analog = analog;
    // Each run is the program's first, as the launcher starts every module it plays: what
    // one run leaves in the intro's state must not reach the next.
    reset_intro_state();
    test::MachineFixture m(config, keys);
    m.pc.tracing = false;
    std::vector<int16_t> frames;
    m.pc.recorder().sink = [&](const int16_t* f, size_t count) { frames.insert(frames.end(), f, f + 2 * count); };
    m.pc.run(run_intro);
    return frames;
}

// The frames from kFrom to kTo, both sides summed (a stereo device may play the note on
// either), of the intro playing `module` with the menu's answers `keys`.
std::vector<double> recorded(const std::vector<uint8_t>& module, const std::string& keys, bool analog) {
    const std::vector<int16_t> frames = frames_of(module, keys, analog, kTo + 0.1);
    std::vector<double> sides;
    const auto from = static_cast<size_t>(kFrom * kFrameRateHz), to = static_cast<size_t>(kTo * kFrameRateHz);
    for (size_t frame = from; frame < to && 2 * frame + 1 < frames.size(); ++frame) {
        sides.push_back(frames[2 * frame] + frames[2 * frame + 1]);
    }
    return sides;
}

// The amplitude of the frames at `hz`, through a Hann window.
double amplitude_at(const std::vector<double>& x, double hz) {
    std::complex<double> sum = 0, turn = 1;
    const std::complex<double> step = std::polar(1.0, -2 * kPi * hz / kFrameRateHz);
    const double n = static_cast<double>(x.size());
    for (size_t i = 0; i < x.size(); ++i, turn *= step) {
        const double window = 0.5 - 0.5 * std::cos(2 * kPi * static_cast<double>(i) / n);
        sum += x[i] * window * turn;
    }
    return 2 * std::abs(sum) / (0.5 * n);
}

// The loudest frequency within `spread` of `hz`, to a twentieth of a hertz.
double peak_near(const std::vector<double>& x, double hz, double spread) {
    double best = hz, best_amplitude = -1;
    for (double step : {1.0, 0.05}) {
        const double from = best - spread, to = best + spread;
        for (double f = from; f <= to; f += step) {
            const double a = amplitude_at(x, f);
            if (a > best_amplitude) best = f, best_amplitude = a;
        }
        spread = 1.0;
    }
    return best;
}

double db(double ratio) { return 20 * std::log10(ratio); }

// The stages' designs: Butterworth sections, |H| = 1 / sqrt(1 + (f / fc)^2n) for a low-pass
// and 1 / sqrt(1 + (fc / f)^2n) for a high-pass, times the gain that makes the device's full
// scale the recording's.
double low_pass(double hz, double corner, int order) { return 1 / std::sqrt(1 + std::pow(hz / corner, 2 * order)); }
double high_pass(double hz, double corner, int order) { return 1 / std::sqrt(1 + std::pow(corner / hz, 2 * order)); }
constexpr double kDcBlockHz = 16;

enum class Stage { speaker, dac_box, card_filtered, card_unfiltered };
double design(Stage stage, double hz) {
    switch (stage) {
    case Stage::speaker: return high_pass(hz, 120, 3) * low_pass(hz, 4300, 3);
    case Stage::dac_box: return 32767.0 / 16384 * low_pass(hz, 9000, 2) * high_pass(hz, kDcBlockHz, 1);
    case Stage::card_filtered: return low_pass(hz, 3200, 2) * high_pass(hz, kDcBlockHz, 1);
    case Stage::card_unfiltered: return high_pass(hz, kDcBlockHz, 1);
    }
    return 0;
}

struct Device {
    const char* name;
    std::string keys;  // the menu's answers but the rate's
    Stage stage;
    std::vector<double> points_hz;  // 100 Hz, 1 kHz, the corner and twice the corner
};

// A tone near `hz` from the module: a cycle of a few bytes at the period that plays it.
struct Tone {
    std::vector<uint8_t> cycle;
    uint16_t period;
    double hz;  // as the period's sample rate gives it
};
Tone tone_near(double hz) {
    // The player's fastest sample rate is that of its smallest period, 111; a cycle of two
    // bytes is the shortest loop a module holds.
    for (const size_t bytes : {64u, 32u, 16u, 8u, 4u, 2u}) {
        const double period = kPeriodClockHz / (hz * bytes);
        if (period >= 111 && period <= 856) {
            const auto p = static_cast<uint16_t>(std::lround(period));
            std::vector<uint8_t> cycle = bytes == 2 ? std::vector<uint8_t>{0x70, 0x90} : sine_cycle(bytes);
            return {cycle, p, kPeriodClockHz / (double(p) * bytes)};
        }
    }
    return {{0x70, 0x90}, 111, kPeriodClockHz / (111.0 * 2)};
}

// The frequency response of every device's stage at both of the intro's fast rates. The dac
// box's twice-the-corner (18 kHz) lies above the highest tone a module plays (period 111, two
// bytes a cycle: 16.1 kHz), which is measured instead.
TEST(AnalogStage, EachDeviceAnswersAsItsDesign) {
    const std::vector<Device> devices = {
        {"device 1, LPT1", "1", Stage::dac_box, {100, 1000, 9000, 16100}},
        {"device 2, LPT2", "2", Stage::dac_box, {100, 1000, 9000, 16100}},
        {"device 3, Sound Blaster", "322", Stage::card_filtered, {100, 1000, 3200, 6400}},
        {"device 4, speaker", "4", Stage::speaker, {100, 1000, 4300, 8600, 120, 240}},
        {"device 5, two LPT DACs", "5", Stage::dac_box, {100, 1000, 9000, 16100}},
        {"device 6, Sound Blaster Pro stereo", "622", Stage::card_unfiltered, {100, 1000, 3200, 8000}},
        {"device 7, stereo DAC on LPT1", "7", Stage::dac_box, {100, 1000, 9000, 16100}},
        {"device 8, stereo DAC on LPT2", "8", Stage::dac_box, {100, 1000, 9000, 16100}},
    };
    for (const Device& device : devices) {
        for (const char rate : {'C', 'H'}) {
            for (const double point : device.points_hz) {
                const Tone tone = tone_near(point);
                const std::vector<uint8_t> module = tone_module(tone.cycle, tone.period);
                const std::string keys = device.keys + rate;
                const std::vector<double> pins = recorded(module, keys, false);
                const std::vector<double> heard = recorded(module, keys, true);
                ASSERT_GT(pins.size(), kFrameRateHz / 2) << device.name;
                const double hz = peak_near(pins, tone.hz, tone.hz * 0.005);
                const double measured = db(amplitude_at(heard, hz) / amplitude_at(pins, hz));
                EXPECT_NEAR(measured, db(design(device.stage, hz)), 1.0)
                    << device.name << " at rate " << rate << ", " << hz << " Hz (pins " << db(amplitude_at(pins, hz) / 32768) << " dB)";
            }
        }
    }
}

// The card's output filter follows mixer register 0x0E bit 5 as the intro writes it: on for
// device 3, off while device 6 plays (0x22). At the filter's corner the two differ by its 3 dB.
TEST(AnalogStage, TheProsFilterIsSwitchedByTheMixer) {
    const Tone tone = tone_near(3200);
    const std::vector<uint8_t> module = tone_module(tone.cycle, tone.period);
    double mono = 0, stereo = 0;
    for (const bool filtered : {true, false}) {
        const std::string keys = filtered ? "322H" : "622H";
        const std::vector<double> pins = recorded(module, keys, false);
        const std::vector<double> heard = recorded(module, keys, true);
        const double hz = peak_near(pins, tone.hz, tone.hz * 0.005);
        (filtered ? mono : stereo) = db(amplitude_at(heard, hz) / amplitude_at(pins, hz));
    }
    EXPECT_NEAR(stereo - mono, 3.0, 0.5);
}

// The speaker's pulse carrier at the intro's rate, folded into the frames at |48000 - rate|,
// and its sidebands at the tone's distance: at least 60 dB below a 1 kHz tone with the stage.
// The figures without it show what the test would see of a stage that let the carrier through.
TEST(AnalogStage, TheSpeakersCarrierLeavesNoImage) {
    const Tone tone = tone_near(1000);
    const std::vector<uint8_t> module = tone_module(tone.cycle, tone.period);
    for (const auto& [rate, divisor] : {std::pair{'C', 27}, std::pair{'H', 19}}) {
        const double carrier = std::abs(kFrameRateHz - double(hw::kPitHz) / divisor);
        for (const bool analog : {true, false}) {
            const std::vector<double> x = recorded(module, std::string("4") + rate, analog);
            const double hz = peak_near(x, tone.hz, tone.hz * 0.005);
            const double level = amplitude_at(x, hz);
            double worst = -1000;
            for (const double image : {carrier, carrier - hz, carrier + hz}) {
                worst = std::max(worst, db(amplitude_at(x, peak_near(x, image, 3)) / level));
            }
            if (analog) {
                EXPECT_LT(worst, -60) << "rate " << rate << ": the carrier at " << carrier << " Hz";
            } else {
                EXPECT_GT(worst, -40) << "rate " << rate << ": without the stage the carrier folds in";
            }
        }
    }
}

// The speaker at its fullest: a square from always low to always high, far below the cone's
// high-pass, so that every edge is a whole swing from a level held long. The cone answers each
// with a jump of the whole swing and rings on top: that must fit the recording, not clip.
TEST(AnalogStage, TheSpeakerAtFullSwingFitsTheRecording) {
    std::vector<uint8_t> square(64, 0x7F);
    square.resize(128, 0x80);
    const std::vector<uint8_t> module = tone_module(square, 428);
    for (const std::string keys : {"4C", "4H"}) {
        const std::vector<double> x = recorded(module, keys, true);
        ASSERT_GT(x.size(), kFrameRateHz / 2) << keys;
        double peak = 0;
        for (const double v : x) peak = std::max(peak, std::abs(v / 2));
        // Loud, but with room to spare: a clipped frame would read 32767 or 32768.
        EXPECT_GT(peak, 0.25 * 32768) << keys;
        EXPECT_LT(peak, 0.9 * 32768) << keys;
    }
}

// No device leaves DC in the sound: the mean over a second of a chord of a lopsided cycle,
// which the pins carry at an offset, is within 0.1 % of full scale on each side (of both
// sides' sum, 0.2 %).
TEST(AnalogStage, NoDeviceLeavesDc) {
    const std::vector<uint8_t> lopsided = {0x10, 0x60, 0x7F, 0x60, 0x10, 0x00, 0x00, 0x00};
    const std::vector<uint8_t> module = tone_module(lopsided, 300, true);
    for (const std::string keys : {"1C", "2C", "322C", "4C", "5C", "622C", "7C", "8H", "322H", "4H"}) {
        const std::vector<double> x = recorded(module, keys, true);
        ASSERT_GT(x.size(), kFrameRateHz / 2) << keys;
        double sum = 0;
        for (const double v : x) sum += v;
        EXPECT_LT(std::abs(sum / double(x.size())), 2 * 0.001 * 32768) << "menu answers " << keys;
    }
}

// Without the stage every device's frames are the means of the levels at its pins, byte for
// byte as they were before the stage existed, and as every fingerprint of the project takes
// them: a chord of a lopsided cycle, which drives the stereo devices' sides apart, through
// every device at one of the intro's fast rates or both, against the hash of the frames
// saved here. A change here is a change of what --analog off records, which keeping
// behaviour must not make.
TEST(AnalogStage, OffRecordsThePinsAsBefore) {
    const std::vector<uint8_t> lopsided = {0x10, 0x60, 0x7F, 0x60, 0x10, 0x00, 0x00, 0x00};
    const std::vector<uint8_t> module = tone_module(lopsided, 300, true);
    // FNV-1a over the frames' 16-bit samples, low byte first.
    const auto hash = [](const std::vector<int16_t>& frames) {
        uint64_t h = 14695981039346656037ull;
        for (const int16_t sample : frames) {
            for (const int shift : {0, 8}) h = (h ^ ((static_cast<uint16_t>(sample) >> shift) & 0xFF)) * 1099511628211ull;
        }
        return h;
    };
    const std::vector<std::pair<std::string, uint64_t>> runs = {
        {"1C", 0x30d8ba72dbba66c9}, {"2H", 0x38aae92a43643391},   {"322C", 0xa9ec2546e0f3db95}, {"322H", 0xd88ca26179827a05},
        {"4C", 0x470976928fb760e9}, {"4H", 0xb4d7515283da9785},   {"5C", 0x7f847166dc44da25},   {"622C", 0x7954c1e3fbd6149b},
        {"622H", 0xbb72e2dbe3530281}, {"7H", 0x7e039afad381387b}, {"8C", 0x7f847166dc44da25},
    };
    for (const auto& [keys, want] : runs) {
        const std::vector<int16_t> frames = frames_of(module, keys, false, 1.5);
        ASSERT_GT(frames.size(), size_t{2 * kFrameRateHz}) << keys;
        EXPECT_EQ(hash(frames), want) << "menu answers " << keys << std::hex << ": 0x" << hash(frames);
    }
}

// The recorder itself: one stage heard and a source whose sides are apart, the stereo way of
// the buffered stage. Each side must give the frames that the same levels give alone through
// the mono way (within the float's rounding): the card's DAC with its filter and without,
// and the DAC box, first with its sides alike and then apart from midway, at the recorder's
// default rate and two others, with more changes between advances than the buffer holds.
TEST(AnalogStage, ASourceWithItsSidesApartSoundsAsEachSideAlone) {
    const pc::Time sample = pc::kSecond / 62799;
    for (const uint32_t rate_hz : {48000u, 44100u, 96000u}) {
        for (const pc::Output output : {pc::Output::parallel_port_dac, pc::Output::card_dac}) {
            for (const bool filtered : {true, false}) {
                if (output != pc::Output::card_dac && !filtered) continue;
                // [0] both sides, [1] the left alone, [2] the right alone.
                std::vector<int16_t> frames[3];
                for (int way = 0; way < 3; ++way) {
                    pc::Recorder r(rate_hz, true);
                    const int source = r.add_source(output);
                    r.set_card_filter(filtered, 0);
                    r.sink = [&frames, way](const int16_t* f, size_t n) { frames[way].insert(frames[way].end(), f, f + 2 * n); };
                    uint32_t seed = 11;
                    for (int i = 0; i < 40000; ++i) {
                        seed = seed * 1103515245u + 12345u;
                        const pc::Time at = 1000 + static_cast<pc::Time>(i) * sample;
                        const auto left = static_cast<int32_t>((seed >> 16) % 256) * 128 - 16384;
                        const int32_t right = i < 20000 ? left : 16384 - static_cast<int32_t>((seed >> 8) % 256) * 128;
                        const int32_t level = way == 1 ? left : right;
                        if (way == 0) {
                            r.set_level(source, left, right, at);
                        } else {
                            r.set_level(source, level, level, at);
                        }
                        if (seed % 1000 == 0) r.advance_to(at);
                    }
                    r.advance_to(pc::kSecond * 40000 / 62799);
                }
                const std::string name = std::string(output == pc::Output::card_dac ? "the card" : "the DAC box") +
                                         (filtered ? "" : " unfiltered") + " at " + std::to_string(rate_hz) + " Hz";
                ASSERT_EQ(frames[0].size(), frames[1].size()) << name;
                ASSERT_EQ(frames[0].size(), frames[2].size()) << name;
                ASSERT_GT(frames[0].size(), size_t{rate_hz / 2}) << name;
                for (size_t i = 0; i < frames[0].size(); i += 2) {
                    ASSERT_NEAR(frames[0][i], frames[1][i], 1) << name << ", frame " << i / 2 << " left";
                    ASSERT_NEAR(frames[0][i + 1], frames[2][i + 1], 1) << name << ", frame " << i / 2 << " right";
                }
            }
        }
    }
}

// The frames of the speaker's pulses as the recorder hears them: one a sample, mostly shorter
// than a frame, some falling after the frame's end, a few longer than a frame, and now and
// then a level change between them. Every fifth pulse has the whole swing, the others
// `height`; `as_levels` sets each pulse's two levels one by one instead.
std::vector<int16_t> speaker_frames(uint32_t rate_hz, int32_t height, bool as_levels) {
    const pc::Time sample = pc::kSecond / 62799, frame = pc::kSecond / rate_hz;
    const int32_t swing = 2 * pc::Speaker::kAmplitude;
    pc::Recorder r(rate_hz, true);
    const int speaker = r.add_source(pc::Output::speaker);
    std::vector<int16_t> frames;
    r.sink = [&frames](const int16_t* f, size_t n) { frames.insert(frames.end(), f, f + 2 * n); };
    int32_t low = height > 0 ? -swing / 2 : swing / 2;
    r.set_level(speaker, low, low, 1000);
    uint32_t seed = 3;
    pc::Time t = 2000;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 1103515245u + 12345u;
        const int32_t h = i % 5 == 0 ? swing : height;
        const pc::Time width = seed % 37 == 0 ? 1 + seed % (3 * frame) : 1 + seed % sample;
        if (as_levels) {
            r.set_level(speaker, low + h, low + h, t);
            r.set_level(speaker, low, low, t + width);
        } else {
            r.pulse(speaker, h, t, t + width);
        }
        t += width + 1 + (seed >> 8) % sample;
        if (seed % 97 == 0) {
            low = -low;
            r.set_level(speaker, low, low, t++);
        }
        if (seed % 300 == 0) r.advance_to(t);
    }
    r.advance_to(t + pc::kSecond / 4);
    return frames;
}

// Gives the stages back the way the program chooses when a test ends, however it ends: a
// failed assertion midway must not leave the later tests on the narrow way.
struct WayAsChosen {
    ~WayAsChosen() { pc::AnalogStage::wide_lanes_wanted = true; }
};

// The speaker's stage counts in its swing, the height of its every pulse, and takes such a
// pulse without a multiplication; a pulse of any other height, up or down, one across a
// frame's end and one longer than a frame must still be its two level changes (to within the
// float's rounding), as the same levels set one by one give them, at the recorder's default
// rate and another.
TEST(AnalogStage, ASpeakersPulseOfAnyHeightIsItsTwoChanges) {
    const int32_t swing = 2 * pc::Speaker::kAmplitude;
    const WayAsChosen way;
    for (const bool wide : {false, true}) {
        pc::AnalogStage::wide_lanes_wanted = wide;
        for (const uint32_t rate_hz : {48000u, 44100u}) {
            for (const int32_t height : {swing, swing / 2, -swing, 3 * swing / 4 + 1}) {
                const std::vector<int16_t> pulses = speaker_frames(rate_hz, height, false);
                const std::vector<int16_t> levels = speaker_frames(rate_hz, height, true);
                const std::string name = std::string(wide ? "the wide way" : "the narrow way") + " at " + std::to_string(rate_hz) +
                                         " Hz, height " + std::to_string(height);
                ASSERT_EQ(pulses.size(), levels.size()) << name;
                ASSERT_GT(pulses.size(), size_t{rate_hz / 4}) << name;
                for (size_t i = 0; i < pulses.size(); ++i) ASSERT_NEAR(pulses[i], levels[i], 1) << name << ", frame " << i / 2;
            }
        }
    }
}

// The frames of a DAC's source through its stage: a byte a sample, the sides alike and then,
// from midway, apart, with advances between.
std::vector<int16_t> dac_frames(pc::Output output, uint32_t rate_hz) {
    const pc::Time sample = pc::kSecond / 44192;
    pc::Recorder r(rate_hz, true);
    const int source = r.add_source(output);
    std::vector<int16_t> frames;
    r.sink = [&frames](const int16_t* f, size_t n) { frames.insert(frames.end(), f, f + 2 * n); };
    uint32_t seed = 7;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 1103515245u + 12345u;
        const auto left = static_cast<int32_t>((seed >> 16) % 256) * 128 - 16384;
        const int32_t right = i < 10000 ? left : 16384 - static_cast<int32_t>((seed >> 8) % 256) * 128;
        r.set_level(source, left, right, 1000 + static_cast<pc::Time>(i) * sample);
        if (seed % 500 == 0) r.advance_to(1000 + static_cast<pc::Time>(i) * sample);
    }
    r.advance_to(pc::kSecond / 2);
    return frames;
}

// Where the processor has AVX, the stages take the wide way: their loops compiled for it and
// the speaker's two lanes one register. The same products and sums, so the same frames, byte
// for byte, as the narrow way: the speaker's pulses and its levels, a DAC box's and the card's
// bytes, the sides alike and apart. (Without AVX both ways are the narrow one.)
TEST(AnalogStage, TheWideWayMakesTheNarrowWaysFrames) {
    const int32_t swing = 2 * pc::Speaker::kAmplitude;
    const WayAsChosen way;
    for (const uint32_t rate_hz : {48000u, 44100u}) {
        std::vector<int16_t> frames[2][5];
        for (const bool wide : {false, true}) {
            pc::AnalogStage::wide_lanes_wanted = wide;
            frames[wide][0] = speaker_frames(rate_hz, swing, false);
            frames[wide][1] = speaker_frames(rate_hz, -swing / 2, false);
            frames[wide][2] = speaker_frames(rate_hz, swing, true);
            frames[wide][3] = dac_frames(pc::Output::parallel_port_dac, rate_hz);
            frames[wide][4] = dac_frames(pc::Output::card_dac, rate_hz);
        }
        const char* names[] = {"the speaker's pulses", "the speaker's lower pulses", "the speaker's levels", "a DAC box", "the card"};
        for (int run = 0; run < 5; ++run) {
            ASSERT_GT(frames[0][run].size(), size_t{rate_hz / 4}) << names[run];
            EXPECT_EQ(frames[0][run], frames[1][run]) << names[run] << " at " << rate_hz << " Hz";
        }
    }
}

}  // namespace
