// The credits scroller as the screen and the hardware see it: the strip in video memory frame
// by frame, the retrace it waits for, the Escape polls, and its pace in simulated time.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "src/assets/font8x16.h"
#include "src/assets/picture.h"
#include "src/assets/scroll_text.h"
#include "src/intro/scroller.h"
#include "src/intro/show.h"
#include "tests/support/machine_fixture.h"

namespace {

using pc::TraceEntry;

constexpr int kWidth = 320;
constexpr int kRows = 14;
constexpr uint32_t kStripOnScreen = 0xA0000 + 186 * 320;
constexpr uint32_t kStripBytes = kWidth * kRows;
constexpr uint32_t kPass = 456 * 7;

// The characters the scroller draws, in order: the text up to its "$" without line breaks.
std::string drawn_characters() {
    std::string drawn;
    for (const char* c = ScrollText; *c != '$'; ++c) {
        if (*c != '\r' && *c != '\n') drawn += *c;
    }
    return drawn;
}

// The strip after `frames` frames, worked out from the text as one endless row of 7-pixel
// columns whose newest column stands at x = 319.
std::vector<uint8_t> expected_strip(uint32_t frames) {
    static const std::string drawn = drawn_characters();
    std::vector<uint8_t> strip(kStripBytes, 0);
    for (int x = 0; x < kWidth; ++x) {
        const int64_t column = int64_t{frames} - 1 - (kWidth - 1 - x);
        if (column < 0) continue;
        const uint8_t character = static_cast<uint8_t>(drawn[static_cast<size_t>(column / 7) % drawn.size()]);
        const int bit = 7 - static_cast<int>(column % 7);
        for (int r = 0; r < kRows; ++r) {
            if ((Font8x16[character * 16 + r] >> bit) & 1) strip[r * kWidth + x] = static_cast<uint8_t>(0x4E - r);
        }
    }
    return strip;
}

// The first difference between two strips, or "" when they are equal.
std::string difference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
    for (uint32_t i = 0; i < kStripBytes; ++i) {
        if (got[i] != want[i]) {
            return "row " + std::to_string(i / kWidth) + " x " + std::to_string(i % kWidth) + ": colour " +
                   std::to_string(got[i]) + ", want " + std::to_string(want[i]);
        }
    }
    return "";
}

void scroll_then_exit() {
    run_scroller();
    machine::dos_terminate(0);
}

// Runs the scroller on a fresh machine in mode 0x13 and keeps the screen's rows 186..199 as
// they are after each of the given frame counts. A frame's strip reaches the screen during
// its retrace, so after n frames is what retrace n + 1 finds.
struct ScrollerRun {
    explicit ScrollerRun(std::set<uint32_t> frames_wanted) : wanted(std::move(frames_wanted)) {
        m.pc.tracing = false;  // the retrace polls alone would be millions of entries
        m.pc.bios().set_video_mode(0x13);
        const uint32_t last = *wanted.rbegin();
        m.pc.host().retrace = [this, last](uint64_t retrace) {
            const uint32_t frames = static_cast<uint32_t>(retrace - 1);
            if (wanted.count(frames)) strips[frames] = screen_strip();
            if (frames >= last) throw pc::Stop{pc::StopReason::power_off, "enough frames"};
        };
        stop = m.pc.run(scroll_then_exit);
    }
    std::vector<uint8_t> screen_strip() {
        const auto& bytes = m.pc.memory().bytes;
        return {bytes.begin() + kStripOnScreen, bytes.begin() + kStripOnScreen + kStripBytes};
    }

    test::MachineFixture m;
    std::set<uint32_t> wanted;
    std::map<uint32_t, std::vector<uint8_t>> strips;
    pc::Stop stop;
};

TEST(Scroller, FirstFrameDrawsTheFirstColumnOfTheFirstCharacterAtTheRightEdge) {
    ScrollerRun run({1});
    const std::vector<uint8_t>& strip = run.strips.at(1);
    const uint8_t first = static_cast<uint8_t>(ScrollText[0]);
    int lit = 0;
    for (int r = 0; r < kRows; ++r) {
        for (int x = 0; x < kWidth - 1; ++x) ASSERT_EQ(strip[r * kWidth + x], 0) << "row " << r << " x " << x;
        const bool set = Font8x16[first * 16 + r] & 0x80;
        EXPECT_EQ(strip[r * kWidth + 319], set ? 0x4E - r : 0) << "row " << r;
        lit += set;
    }
    EXPECT_GT(lit, 0) << "the first character's first column has pixels to show";
}

TEST(Scroller, StripFollowsTheTextFrameByFrame) {
    // The first frames, a whole character, a full strip, the empty lines passed over, and the
    // end of the text with its first characters coming round again.
    const std::string drawn = drawn_characters();
    const uint32_t greetings = static_cast<uint32_t>(drawn.find("Greetings")) * 7;
    const uint32_t thanks = static_cast<uint32_t>(drawn.find("Special")) * 7;
    const std::set<uint32_t> frames = {1,  2,  6,  7,  8,   14,  100, 320, 321, greetings, greetings + 7,
                                       thanks + 3, thanks + 7, kPass - 1, kPass, kPass + 1, kPass + 7, kPass + 320};
    ScrollerRun run(frames);
    ASSERT_EQ(run.stop.reason, pc::StopReason::power_off);
    for (const uint32_t n : frames) EXPECT_EQ(difference(run.strips.at(n), expected_strip(n)), "") << "after " << n << " frames";
}

TEST(Scroller, AfterTheDollarTheFirstCharacterComesNext) {
    ScrollerRun run({kPass, kPass + 7});
    // The last drawn character of a pass is a space; the next seven columns are the first
    // character's, as in the first seven frames.
    const std::vector<uint8_t>& strip = run.strips.at(kPass + 7);
    const uint8_t first = static_cast<uint8_t>(ScrollText[0]);
    for (int r = 0; r < kRows; ++r) {
        for (int j = 0; j < 7; ++j) {
            const bool set = (Font8x16[first * 16 + r] >> (7 - j)) & 1;
            EXPECT_EQ(strip[r * kWidth + 313 + j], set ? 0x4E - r : 0) << "row " << r << " column " << j;
        }
    }
}

TEST(Scroller, CopiesTheStripOntoRows186To199Only) {
    test::MachineFixture m;
    m.pc.tracing = false;
    m.pc.bios().set_video_mode(0x13);
    std::fill(m.pc.memory().bytes.begin() + 0xA0000, m.pc.memory().bytes.begin() + 0xB0000, 0xEE);
    m.pc.host().retrace = [](uint64_t retrace) {
        if (retrace == 2) throw pc::Stop{pc::StopReason::power_off, "one frame"};
    };
    m.pc.run(scroll_then_exit);
    const auto& bytes = m.pc.memory().bytes;
    for (uint32_t a = 0xA0000; a < 0xB0000; ++a) {
        const bool in_strip = a >= kStripOnScreen && a < kStripOnScreen + kStripBytes;
        if (in_strip) ASSERT_NE(bytes[a], 0xEE) << "offset " << a - 0xA0000 << " not written";
        else ASSERT_EQ(bytes[a], 0xEE) << "offset " << a - 0xA0000 << " written";
    }
    EXPECT_EQ(kStripOnScreen - 0xA0000, 59520u);
}

TEST(Scroller, EachFrameWaitsForTheRetraceAndNotForItsEnd) {
    test::MachineFixture m;
    m.pc.bios().set_video_mode(0x13);
    m.pc.host().retrace = [](uint64_t retrace) {
        if (retrace == 30) throw pc::Stop{pc::StopReason::power_off, "enough frames"};
    };
    m.pc.run(scroll_then_exit);
    // Of the status reads, exactly one per frame sees the retrace: the first read inside
    // retrace k, for k = 1..29.
    std::vector<pc::Time> seen;
    for (const TraceEntry& e : m.pc.trace) {
        if (e.kind != TraceEntry::Kind::port_read || e.port != 0x3DA) continue;
        EXPECT_EQ(e.value & 0x08, pc::Vga::in_retrace(e.at) ? 0x08 : 0);
        if (e.value & 0x08) seen.push_back(e.at);
    }
    ASSERT_EQ(seen.size(), 29u);
    for (size_t k = 0; k < seen.size(); ++k) {
        const pc::Time start = (k + 1) * pc::Vga::kFramePeriod;
        EXPECT_GE(seen[k], start) << "frame " << k + 1;
        EXPECT_LE(seen[k], start + pc::kMicrosecond) << "frame " << k + 1 << ": the wait polls without pause";
    }
    // Between two retraces nothing but the status port and, once a character, the keyboard.
    for (const TraceEntry& e : m.pc.trace) {
        if (e.kind == TraceEntry::Kind::port_write && !e.in_interrupt) ADD_FAILURE() << "port write " << e.port;
        if (e.kind == TraceEntry::Kind::port_read && e.port != 0x3DA && e.port != 0x60) ADD_FAILURE() << "port read " << e.port;
    }
}

// Frames of 1/70 s in simulated time, and a key event some microseconds into a frame.
pc::Time at_frame(uint32_t frame, uint32_t us = 0) { return frame * pc::Vga::kFramePeriod + us * pc::kMicrosecond; }

struct EscapeCase {
    const char* name;
    std::vector<std::pair<pc::Time, uint8_t>> keys;
    uint64_t frames;  // strips copied when the scroller returns
};

void PrintTo(const EscapeCase& c, std::ostream* out) { *out << c.name; }

class EscapePoll : public testing::TestWithParam<EscapeCase> {};

// The poll comes after a character's seventh copy, which ends 560 us into the frame (4480
// video bytes at 1/8 us each): the polls fall 561 us into frames 7, 14, 21, ...
TEST_P(EscapePoll, EndsTheScrollerAtThePollThatSeesIt) {
    const EscapeCase& c = GetParam();
    test::MachineFixture m;
    m.pc.tracing = false;
    m.pc.bios().set_video_mode(0x13);
    for (const auto& [at, code] : c.keys) m.pc.keyboard().schedule(at, code);
    m.pc.host().retrace = [](uint64_t retrace) {
        if (retrace > 2000) throw pc::Stop{pc::StopReason::power_off, "Escape never seen"};
    };
    const pc::Stop stop = m.pc.run(scroll_then_exit);
    ASSERT_EQ(stop.reason, pc::StopReason::dos_terminate) << stop.message;
    EXPECT_EQ(m.pc.vga().retraces, c.frames);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, EscapePoll,
    testing::Values(
        EscapeCase{"held_from_the_start", {{0, 0x01}}, 7},
        EscapeCase{"pressed_just_before_a_poll", {{at_frame(14, 550), 0x01}}, 14},
        EscapeCase{"pressed_just_after_a_poll", {{at_frame(14, 570), 0x01}}, 21},
        // Down and up again between two polls: the data port holds the break code.
        EscapeCase{"released_before_the_poll", {{at_frame(2), 0x01}, {at_frame(6), 0x81}, {at_frame(40), 0x01}}, 42},
        // Another key comes after Escape: its code is what the port holds.
        EscapeCase{"another_key_after_it", {{at_frame(8), 0x01}, {at_frame(12), 0x1E}, {at_frame(30), 0x01}}, 35},
        EscapeCase{"released_after_the_poll", {{at_frame(20), 0x01}, {at_frame(22), 0x81}}, 21}),
    [](const testing::TestParamInfo<EscapeCase>& info) { return std::string(info.param.name); });

TEST(Scroller, HoldingEscapeEndsItWithinSevenFrames) {
    for (uint32_t frame = 0; frame < 30; ++frame) {
        test::MachineFixture m;
        m.pc.tracing = false;
        m.pc.bios().set_video_mode(0x13);
        m.pc.keyboard().schedule(at_frame(frame, 5000), 0x01);
        m.pc.host().retrace = [](uint64_t retrace) {
            if (retrace > 100) throw pc::Stop{pc::StopReason::power_off, "Escape never seen"};
        };
        ASSERT_EQ(m.pc.run(scroll_then_exit).reason, pc::StopReason::dos_terminate) << "pressed in frame " << frame;
        EXPECT_GT(m.pc.vga().retraces, frame) << "pressed in frame " << frame;
        EXPECT_LE(m.pc.vga().retraces, frame + 7) << "pressed in frame " << frame;
        EXPECT_EQ(m.pc.vga().retraces % 7, 0u) << "the scroller stops after a whole character";
    }
}

// Simulated time: one pixel a retrace at 70 Hz is 70 pixels a simulated second, whatever the
// strip copy costs, as long as it ends inside the frame.
TEST(Scroller, AdvancesSeventyPixelsASimulatedSecond) {
    const uint32_t seconds = 5;
    test::MachineFixture m;
    m.pc.tracing = false;
    m.pc.bios().set_video_mode(0x13);
    std::map<uint64_t, pc::Time> retrace_at;
    std::map<uint64_t, std::vector<uint8_t>> shown;
    m.pc.host().retrace = [&](uint64_t retrace) {
        retrace_at[retrace] = m.pc.now();
        const auto& bytes = m.pc.memory().bytes;
        if (retrace % 70 == 1) shown[retrace - 1].assign(bytes.begin() + kStripOnScreen, bytes.begin() + kStripOnScreen + kStripBytes);
    };
    // Escape at the last character of the fifth second: 350 frames, 50 characters.
    m.pc.keyboard().schedule(pc::kSecond * seconds - pc::Vga::kFramePeriod * 6, 0x01);
    ASSERT_EQ(m.pc.run(scroll_then_exit).reason, pc::StopReason::dos_terminate);

    EXPECT_EQ(m.pc.vga().retraces, 70u * seconds);
    EXPECT_GE(m.pc.now(), retrace_at.at(70 * seconds));
    EXPECT_LT(m.pc.now() - retrace_at.at(70 * seconds), pc::Vga::kFramePeriod / 10) << "the last copy ends early in its frame";
    EXPECT_GE(retrace_at.at(70 * seconds), pc::kSecond * seconds - pc::Vga::kFramePeriod);
    EXPECT_LE(retrace_at.at(70 * seconds), pc::kSecond * seconds);
    // Each simulated second the text has moved on by 70 pixels.
    for (uint32_t s = 1; s < seconds; ++s) {
        EXPECT_EQ(difference(shown.at(70 * s), expected_strip(70 * s)), "") << "after " << s << " s";
    }
    const auto& bytes = m.pc.memory().bytes;
    const std::vector<uint8_t> last(bytes.begin() + kStripOnScreen, bytes.begin() + kStripOnScreen + kStripBytes);
    EXPECT_EQ(difference(last, expected_strip(70 * seconds)), "") << "after " << seconds << " s";
}

uint64_t g_scroller_frames = 0;

void show() {
    show_picture();
    fade_in_picture();
    // A fade that ended inside a retrace lets the first frame go at once, in that retrace.
    pc::Pc& pc = pc::Pc::current();
    const uint64_t before = pc.vga().retraces - pc::Vga::in_retrace(pc.now());
    run_scroller();
    g_scroller_frames = pc.vga().retraces - before;
    fade_out_picture();
    machine::dos_terminate(0);
}

// The show from the picture to the fade-out: the screen ends black, the picture and the last
// strip still in video memory.
TEST(Show, EndsBlackWithThePictureAndTheLastStripInVideoMemory) {
    test::MachineFixture m;
    m.pc.tracing = false;
    m.pc.bios().set_video_mode(0x13);
    m.pc.keyboard().schedule(3 * pc::kSecond, 0x01);
    ASSERT_EQ(m.pc.run(show).reason, pc::StopReason::dos_terminate);

    const auto& bytes = m.pc.memory().bytes;
    EXPECT_TRUE(std::equal(Picture.pixels, Picture.pixels + 186 * 320, bytes.begin() + 0xA0000));
    const std::vector<uint8_t> strip(bytes.begin() + kStripOnScreen, bytes.begin() + kStripOnScreen + kStripBytes);
    const uint64_t frames = g_scroller_frames;
    EXPECT_GT(frames, 180u);
    EXPECT_EQ(frames % 7, 0u);
    EXPECT_EQ(difference(strip, expected_strip(static_cast<uint32_t>(frames))), "") << frames << " frames";
    const pc::Frame shown = m.pc.render();
    EXPECT_TRUE(std::all_of(shown.rgb.begin(), shown.rgb.end(), [](uint8_t v) { return v == 0; }));
}

}  // namespace
