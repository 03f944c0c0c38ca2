// ZYKINTRO.EXE as DOSBox runs it: the show on the screen, the sound of the speaker and the card,
// the two error exits, and the machine as the next program finds it.
//
// What DOSBox 0.74 does with each output device (captures of the show, cycles fixed 30000):
// - 4, the speaker: plays, the pulse widths faithfully (the spectrum test below);
// - 3 and 6, the Sound Blaster and the Pro: play, 6 in stereo, roughly, since DOSBox fetches
//   the DMA byte once a millisecond;
// - 1, 5 and 7 on LPT1 (0x378, the only port its BIOS names): silent. Its parallel-port sound
//   device makes nothing of the data port alone (1, 5), nor of the stereo DAC's control writes,
//   5 then 4 (the strobe, bit 0) after each byte (7);
// - 2 and 8 on LPT2: the BIOS word is 0, so the route writes nothing at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <thread>

#include "src/assets/picture.h"
#include "tests/dos/dosbox.h"

namespace {

using namespace std::chrono_literals;
using dos::CheckReport;
using dos::RunSettings;
using dos::Session;

constexpr int kStripTopRow = 186;

std::unique_ptr<Session> start(const RunSettings& settings, std::string& why) { return Session::start(settings, why); }

// DOSBox widens a 6-bit DAC value to 8 bits by repeating its top bits.
int to_8_bits(uint8_t dac) { return dac << 2 | dac >> 4; }

// Probe pixels of the picture, above the scroller's strip, against the screen: a window of
// 640 x 400 shows each pixel of 320 x 200 as two by two.
int mismatched_probes(const dos::Image& shot, int& probes) {
    const int scale = shot.width / 320;
    int bad = 0;
    probes = 0;
    for (int y = 3; y < kStripTopRow; y += 13) {
        for (int x = 5; x < 320; x += 17) {
            ++probes;
            const uint8_t* seen = shot.at(x * scale, y * scale);
            const uint8_t* entry = &Picture.palette[Picture.pixels[y * 320 + x] * 3];
            for (int c = 0; c < 3; ++c) {
                if (std::abs(seen[c] - to_8_bits(entry[c])) > 4) {
                    ++bad;
                    break;
                }
            }
        }
    }
    return bad;
}

bool strip_differs(const dos::Image& a, const dos::Image& b) {
    const int scale = a.width / 320;
    for (int y = kStripTopRow * scale; y < 200 * scale; ++y) {
        for (int x = 0; x < a.width; ++x) {
            if (!std::equal(a.at(x, y), a.at(x, y) + 3, b.at(x, y))) return true;
        }
    }
    return false;
}

// The machine as CHECK.EXE found it before and after the intro: vector 8 back on the BIOS's
// routine, the same largest free block (the intro's memory all given back), normal
// end-of-interrupt mode, and the intro's run record left behind.
void expect_machine_given_back(const Session& s, const std::string& mask_after) {
    const auto before = dos::parse_check(s.before()), after = dos::parse_check(s.after());
    ASSERT_TRUE(before && after) << "before:\n" << s.before() << "after:\n" << s.after() << s.log();
    EXPECT_EQ(after->vector8, before->vector8);
    EXPECT_EQ(after->vector8.substr(0, 5), "F000:") << "the BIOS's timer routine";
    EXPECT_EQ(after->mask, mask_after);
    EXPECT_EQ(after->timer_in_service, "1") << "normal end of interrupt";
    EXPECT_EQ(after->largest_free, before->largest_free);
    EXPECT_EQ(after->run.substr(0, 4), "4B5A") << "the intro left its run record: " << after->run;
    std::cout << "run record: " << after->run << "\n";
}

TEST(DosShow, PictureFadesInTheScrollerMovesAndEscapeGivesTheMachineBack) {
    std::string why;
    const auto s = start({.keys = "14"}, why);
    if (!s) GTEST_SKIP() << why;
    ASSERT_TRUE(s->wait_for_window(30s)) << s->log();

    std::optional<dos::Image> shot;
    int bad = -1, probes = 0;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        shot = s->screenshot();
        if (shot && shot->width >= 640 && shot->height >= 400 && (bad = mismatched_probes(*shot, probes)) == 0) break;
        std::this_thread::sleep_for(250ms);
    }
    ASSERT_TRUE(shot) << "no screenshot";
    EXPECT_EQ(bad, 0) << "of " << probes << " probe pixels, window " << shot->width << " x " << shot->height;

    std::this_thread::sleep_for(500ms);
    const auto later = s->screenshot();
    ASSERT_TRUE(later && later->width == shot->width && later->height == shot->height);
    EXPECT_TRUE(strip_differs(*shot, *later)) << "the scroller did not move in half a second";

    s->press_escape();
    ASSERT_TRUE(s->wait_for_exit(30s)) << "the intro did not end on Escape";
    EXPECT_EQ(s->return_code(), 0);
    expect_machine_given_back(*s, "00");
}

// Escape held well past the end of the show, as a user holds it until the picture has gone: the
// key's codes and repeats, which wait in the keyboard controller while the show keeps its line
// masked, must not reach the prompt as typed keystrokes ("\\" lines).
TEST(DosShow, AHeldEscapeLeavesNothingForThePrompt) {
    std::string why;
    const auto s = start({.keys = "14"}, why);
    if (!s) GTEST_SKIP() << why;
    ASSERT_TRUE(s->wait_for_window(30s)) << s->log();
    std::this_thread::sleep_for(3s);
    s->hold_escape(4s);
    ASSERT_TRUE(s->wait_for_exit(30s)) << "the intro did not end on Escape";
    const auto before = dos::parse_check(s->before()), after = dos::parse_check(s->after());
    ASSERT_TRUE(before && after) << "before:\n" << s->before() << "after:\n" << s->after() << s->log();
    EXPECT_EQ(before->keys, "0000");
    EXPECT_EQ(after->keys, "0000") << "keystrokes left for the prompt";
}

struct ExitCase {
    friend void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    const char* machine;
    bool with_module;
    const char* message;
    bool mask_written;  // the no-VGA exit leaves before the mask is touched
};

class DosExit : public testing::TestWithParam<ExitCase> {};

TEST_P(DosExit, PrintsItsMessageAndGivesTheMachineBack) {
    const ExitCase& c = GetParam();
    std::string why;
    const auto s = start({.keys = "14", .machine = c.machine, .with_module = c.with_module, .capture_output = true}, why);
    if (!s) GTEST_SKIP() << why;
    ASSERT_TRUE(s->wait_for_exit(60s)) << "the intro did not end by itself";
    const std::string out = s->intro_output();
    const std::string message = c.message;
    ASSERT_GE(out.size(), message.size()) << out << s->log();
    EXPECT_EQ(out.substr(out.size() - message.size()), message) << out;
    EXPECT_EQ(s->return_code(), 1) << "for a batch file's IF ERRORLEVEL 1";
    const auto before = dos::parse_check(s->before());
    ASSERT_TRUE(before) << s->before() << s->log();
    expect_machine_given_back(*s, c.mask_written ? "00" : before->mask);
}

INSTANTIATE_TEST_SUITE_P(
    TheTwoExits, DosExit,
    testing::Values(ExitCase{"NoVga", "ega", true, "Error : A VGA card must be present to run this demo\n\r", false},
                    ExitCase{"NoModule", "svga_s3", false, "Error : Unable to open music file\n\r", true}),
    [](const testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

// Plays the show for a while with DOSBox capturing its sound, then ends it.
// `cannot_run`: DOSBox cannot run here at all, `why` says why.
std::optional<dos::Sound> capture_show(const RunSettings& settings, std::chrono::seconds seconds, std::string& why,
                                       std::string& after, bool& cannot_run) {
    const auto s = start(settings, why);
    cannot_run = !s;
    if (!s) return std::nullopt;
    why.clear();
    if (!s->wait_for_window(30s)) {
        why = "no window: " + s->log();
        return std::nullopt;
    }
    // The menu, the squeeze and the module load come first; DOSBox needs a moment after the
    // window appears before it takes the capture key.
    std::this_thread::sleep_for(3s);
    s->toggle_capture();
    std::this_thread::sleep_for(seconds);
    s->toggle_capture();
    s->press_escape();
    if (!s->wait_for_exit(30s)) why = "the intro did not end on Escape";
    after = s->after();
    return s->captured_sound();
}

double rms(const dos::Sound& sound) {
    double sum = 0;
    for (const float v : sound.mono) sum += double{v} * v;
    return sound.mono.empty() ? 0 : std::sqrt(sum / static_cast<double>(sound.mono.size()));
}

double cosine(const std::vector<double>& a, const std::vector<double>& b) {
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        ab += a[i] * b[i];
        aa += a[i] * a[i];
        bb += b[i] * b[i];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

std::vector<size_t> loudest_bands(const std::vector<double>& bands, size_t count) {
    std::vector<size_t> order(bands.size());
    std::iota(order.begin(), order.end(), 0);
    std::partial_sort(order.begin(), order.begin() + count, order.end(), [&](size_t a, size_t b) { return bands[a] > bands[b]; });
    order.resize(count);
    return order;
}

// Amplitude per band: the loud bass would otherwise drown every other band.
std::vector<double> amplitudes(std::vector<double> bands) {
    for (double& b : bands) b = std::sqrt(b);
    return bands;
}

constexpr double kBandHz = 20;
constexpr double kTopHz = 4000;

// The speaker's pulse widths come out of DOSBox faithfully, so its capture has the spectrum of
// the native build's recording of the same module at the same rate, somewhere in the song.
TEST(DosSound, TheSpeakerSoundsLikeTheNativeBuild) {
    std::string why, after;
    bool cannot_run = false;
    const auto captured = capture_show({.keys = "44"}, 5s, why, after, cannot_run);
    if (cannot_run) GTEST_SKIP() << why;
    ASSERT_TRUE(captured) << why;
    ASSERT_TRUE(why.empty()) << why;
    // DOSBox falls behind real time on a busy machine, and its capture with it.
    ASSERT_GT(captured->mono.size(), 2u * captured->rate_hz) << "capture too short";
    const double dos_seconds = static_cast<double>(captured->mono.size()) / captured->rate_hz - 0.5;

    const std::string native_wav = (std::filesystem::temp_directory_path() / ("zyk-native-" + std::to_string(getpid()) + ".wav")).string();
    const test::Output native = test::run({ZYK_INTRO_BINARY, "--headless", "--keys", "44", "--escape-after", "20",
                                           "--dos-dir", ZYK_RUN_DIR, "--wav", native_wav},
                                          120s);
    ASSERT_EQ(native.exit_code, 0);
    const auto reference = dos::read_wav(native_wav);
    std::filesystem::remove(native_wav);
    ASSERT_TRUE(reference);

    const auto dos_bands = amplitudes(dos::band_spectrum(*captured, 0.25, dos_seconds, kBandHz, kTopHz));
    double best = 0, best_at = 0;
    for (double at = 0; at + dos_seconds < 19; at += 0.25) {
        const double c = cosine(dos_bands, amplitudes(dos::band_spectrum(*reference, at, dos_seconds, kBandHz, kTopHz)));
        if (c > best) best = c, best_at = at;
    }
    const auto native_bands = amplitudes(dos::band_spectrum(*reference, best_at, dos_seconds, kBandHz, kTopHz));
    const auto dos_loudest = loudest_bands(dos_bands, 5), native_loudest = loudest_bands(native_bands, 10);
    int shared = 0;
    for (const size_t band : dos_loudest) shared += std::count(native_loudest.begin(), native_loudest.end(), band) > 0;
    std::cout << "best match " << best << " at " << best_at << " s of the native recording; loudest bands (Hz):";
    for (const size_t band : dos_loudest) std::cout << " " << band * kBandHz;
    std::cout << " / native:";
    for (const size_t band : native_loudest) std::cout << " " << band * kBandHz;
    std::cout << "\n";
    EXPECT_GT(best, 0.9);
    EXPECT_GE(shared, 4) << "of DOSBox's five loudest bands among the native build's ten";
}

// DOSBox's card fetches the DMA byte only once a millisecond, so the sound is rough: what is
// checked is that the card plays the music at all, and stops with the show.
TEST(DosSound, TheSoundBlasterPlays) {
    std::string why, after;
    bool cannot_run = false;
    const auto captured = capture_show({.keys = "3224"}, 3s, why, after, cannot_run);
    if (cannot_run) GTEST_SKIP() << why;
    ASSERT_TRUE(captured) << why;
    ASSERT_TRUE(why.empty()) << why;
    ASSERT_GT(captured->mono.size(), 1u * captured->rate_hz) << "capture too short";
    EXPECT_GT(rms(*captured), 0.01) << "the card stayed silent";
    const auto checked = dos::parse_check(after);
    ASSERT_TRUE(checked) << after;
    EXPECT_EQ(checked->mask, "00");
}

}  // namespace
