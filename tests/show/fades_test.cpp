// The picture and its palette fades as the DAC and the screen see them: every palette load in
// the port trace, the waits between them, and what is left in the DAC and video memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "src/assets/picture.h"
#include "src/intro/show.h"
#include "tests/support/machine_fixture.h"

namespace {

using pc::TraceEntry;

constexpr int kLoadedBytes = 255 * 3;  // entries 0..254; entry 255 is never loaded
constexpr uint32_t kScreen = 0xA0000;

// A palette with every target 0..63 in it, neighbours different, entry 255 not black: a fade
// that scaled, overshot or loaded entry 255 would show in some byte.
void use_test_palette() {
    for (int i = 0; i < 768; ++i) Picture.palette[i] = static_cast<uint8_t>(i * 7 % 64);
}

// One palette load as the DAC received it.
struct DacLoad {
    pc::Time at;                 // the write of the start index
    uint16_t start;
    std::vector<uint8_t> bytes;  // what followed to the data port
};

std::vector<DacLoad> dac_loads(const std::vector<TraceEntry>& trace) {
    std::vector<DacLoad> loads;
    for (const TraceEntry& e : trace) {
        if (e.kind != TraceEntry::Kind::port_write) continue;
        if (e.port == 0x3C8) loads.push_back({e.at, e.value, {}});
        if (e.port == 0x3C9 && !loads.empty()) loads.back().bytes.push_back(static_cast<uint8_t>(e.value));
    }
    return loads;
}

std::vector<pc::Time> waits_us(const std::vector<TraceEntry>& trace) {
    std::vector<pc::Time> waits;
    for (const TraceEntry& e : trace) {
        if (e.kind == TraceEntry::Kind::service && e.port == 0x1586) waits.push_back(e.value);
    }
    return waits;
}

// Mode 0x13 as the start-up sequence leaves it, with a mark in DAC entry 255 that only a load
// of that entry could change.
void enter_graphics_mode(test::MachineFixture& m) {
    m.pc.bios().set_video_mode(0x13);
    m.pc.vga().dac[765] = 11;
    m.pc.vga().dac[766] = 22;
    m.pc.vga().dac[767] = 33;
}

bool is_black(const pc::Frame& frame) {
    return std::all_of(frame.rgb.begin(), frame.rgb.end(), [](uint8_t v) { return v == 0; });
}

TEST(ShowPicture, LoadsABlackPaletteThenCopiesThePixels) {
    use_test_palette();
    test::MachineFixture m;
    enter_graphics_mode(m);
    m.pc.run([] {
        show_picture();
        machine::dos_terminate(0);
    });
    const std::vector<DacLoad> loads = dac_loads(m.pc.trace);
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].start, 0);
    EXPECT_EQ(loads[0].bytes, std::vector<uint8_t>(kLoadedBytes, 0));
    EXPECT_EQ(std::memcmp(&m.pc.memory().bytes[kScreen], Picture.pixels, 64000), 0);
    EXPECT_TRUE(is_black(m.pc.render())) << "the picture is in video memory but not yet visible";
    EXPECT_TRUE(waits_us(m.pc.trace).empty()) << "no pause before the fade";
}

struct FadeCase {
    const char* name;
    bool fade_out;                  // the fade-in, then the fade-out, whose 64 steps are checked
    int (*byte_at_step)(int step, int palette_byte);
};

// The fade-in raises each component one unit a step to its target, the fade-out lowers it one
// unit a step to zero; the last of the 64 steps shows the final palette once more. Afterwards the
// DAC holds the target (after the fade-in) or is black (after the fade-out, which lowers the
// working copy); the picture's own palette is as built either way, for a run after this one in
// the same process; entry 255 keeps the mode's colour and the pixels stay.
TEST(Fades, EachComponentMovesOneUnitAStep) {
    const FadeCase cases[] = {
        {"fade in", false, [](int k, int target) { return std::min(k, target); }},
        {"fade out", true, [](int k, int start) { return std::max(start - k, 0); }},
    };
    for (const FadeCase& c : cases) {
        SCOPED_TRACE(c.name);
        use_test_palette();
        const std::vector<uint8_t> palette(Picture.palette, Picture.palette + 768);
        test::MachineFixture m;
        enter_graphics_mode(m);
        if (c.fade_out) {
            m.pc.run([] {
                show_picture();
                fade_in_picture();
                fade_out_picture();
                machine::dos_terminate(0);
            });
        } else {
            m.pc.run([] {
                show_picture();
                fade_in_picture();
                machine::dos_terminate(0);
            });
        }
        const std::vector<DacLoad> loads = dac_loads(m.pc.trace);
        const size_t first = c.fade_out ? 1u + 64u : 1u;
        ASSERT_EQ(loads.size(), first + 64u) << "the black load of show_picture, then one per step";
        for (int k = 1; k <= 64; ++k) {
            const DacLoad& load = loads[first + k - 1];
            EXPECT_EQ(load.start, 0) << "step " << k;
            ASSERT_EQ(load.bytes.size(), static_cast<size_t>(kLoadedBytes)) << "step " << k;
            for (int i = 0; i < kLoadedBytes; ++i) {
                ASSERT_EQ(load.bytes[i], c.byte_at_step(k, palette[i])) << "step " << k << " byte " << i;
            }
        }
        EXPECT_EQ(loads[first + 63].bytes, loads[first + 62].bytes) << "the last step shows the final palette again";

        const std::vector<uint8_t> after = c.fade_out ? std::vector<uint8_t>(768, 0) : palette;
        const auto& dac = m.pc.vga().dac;
        EXPECT_TRUE(std::equal(dac.begin(), dac.begin() + kLoadedBytes, after.begin()));
        EXPECT_EQ(dac[765], 11) << "entry 255 is not faded";
        EXPECT_EQ(dac[766], 22);
        EXPECT_EQ(dac[767], 33);
        EXPECT_TRUE(std::equal(palette.begin(), palette.end(), Picture.palette)) << "the picture's own palette";
        EXPECT_EQ(std::memcmp(&m.pc.memory().bytes[kScreen], Picture.pixels, 64000), 0);
        EXPECT_EQ(is_black(m.pc.render()), c.fade_out);
    }
}

pc::Frame g_after_fade_in;

// The real picture, as a monitor shows it after the fade-in and after the fade-out.
TEST(Fades, TheRealPictureComesAndGoes) {
    const std::vector<uint8_t> palette(Picture.palette, Picture.palette + 768);
    test::MachineFixture m;
    m.pc.bios().set_video_mode(0x13);
    m.pc.run([] {
        show_picture();
        fade_in_picture();
        g_after_fade_in = pc::Pc::current().render();
        fade_out_picture();
        machine::dos_terminate(0);
    });
    ASSERT_EQ(g_after_fade_in.width, 320);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            const uint8_t* entry = &palette[Picture.pixels[y * 320 + x] * 3];
            const auto rgb = g_after_fade_in.pixel(x, y);
            for (int c = 0; c < 3; ++c) ASSERT_EQ(rgb[c], entry[c] * 255 / 63) << "pixel " << x << "," << y;
        }
    }
    EXPECT_TRUE(is_black(m.pc.render()));
}

TEST(Fades, StepsAreFiveMillisecondsApart) {
    test::MachineFixture m;
    enter_graphics_mode(m);
    m.pc.run([] {
        show_picture();
        fade_in_picture();
        fade_out_picture();
        machine::dos_terminate(0);
    });
    EXPECT_EQ(waits_us(m.pc.trace), std::vector<pc::Time>(128, 5000));
    const std::vector<DacLoad> loads = dac_loads(m.pc.trace);
    ASSERT_EQ(loads.size(), 129u);
    // Between two loads: the wait and the 766 port writes of one load, a microsecond each.
    for (size_t k = 2; k < loads.size(); ++k) {
        EXPECT_EQ(loads[k].at - loads[k - 1].at, (5000 + 766) * pc::kMicrosecond) << "load " << k;
    }
}

}  // namespace
