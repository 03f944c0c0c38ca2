// The intro from its start to its exits: the set-up dialogue, the machine checks, the squeeze,
// and the two error exits, as a user and the hardware see them.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "src/engine/player.h"
#include "src/intro/intro.h"
#include "src/sound/setup_menu.h"
#include "tests/module/module_builder.h"
#include "tests/support/machine_fixture.h"

namespace {

using pc::TraceEntry;

// The line ends go between the lines and not after the last, so a text stops right behind
// "Select:" and the echoed key follows on the same line.
std::string lines(const std::vector<std::string>& text) {
    std::string joined;
    for (size_t i = 0; i < text.size(); ++i) joined += text[i] + (i + 1 < text.size() ? "\r\n" : "");
    return joined;
}

// The third line is six zero characters. It is built with a count because a plain literal would
// end at its first zero.
const std::vector<std::string> kDeviceLines = {
    "zYK VGA CREW - Programming by Dromsekil       ",
    "Using MUSTRELL by QVR for music",
    std::string(6, '\0'),
    "Select a SoundDevice :",
    "    1. Soundplayer / Covox speechthing in LPT1",
    "    2. Soundplayer / Covox speechthing in LPT2",
    "    3. Soundblaster",
    "    4. Internal Speaker",
    "    5. Soundplayers in LPT1 and LPT2  * STEREO *",
    "    6. Soundblaster PRO               * STEREO *",
    "    7. Stereo-Soundplayer in LPT1     * STEREO *",
    "    8. Stereo-Soundplayer in LPT2     * STEREO *",
    "Select:"};
// These lengths are written out apart from the texts, so that a space lost or added while editing
// the lines above shows up in TextsHaveTheirLengths.
const std::vector<size_t> kDeviceLengths = {46, 31, 6, 22, 46, 46, 19, 23, 48, 48, 48, 48, 7};

// The empty first line turns into a leading line end, which moves the question below the key
// echoed for the previous one.
const std::vector<std::string> kRateLines = {
    "",
    "Select Replay-Rate :",
    "    1.  4000 Hz (for real slow computers)",
    "    2.  8000 Hz (286)",
    "    3. 12000 Hz (286)",
    "    4. 16000 Hz (some 286)",
    "    5. 20000 Hz (some 286)",
    "    6. 24000 Hz (some 386)       Higher than 20000 works, but does",
    "    7. 28000 Hz (386)            not sound good on the internal speaker.",
    "    8. 32000 Hz (386)",
    "    9. 36000 Hz (Some 386)",
    "    C. 44100 Hz (Some 386)",
    "    H. 62799 Hz (Some 386/486)",
    "Select:"};
const std::vector<size_t> kRateLengths = {0, 20, 41, 21, 21, 26, 26, 66, 72, 21, 26, 26, 30, 7};

// These strings are built at start-up in the order they are defined, so the line tables must stay
// above them.
const std::string kDeviceText = lines(kDeviceLines);
const std::string kPortText = lines({"", "Select Soundblaster port :", "    1. 210h", "    2. 220h", "    3. 230h",
                                     "    4. 240h", "    5. 250h", "    6. 260h", "    7. 270h", "Select:"});
const std::string kIrqText = lines({"", "Select Soundblaster IRQ :", "    1. IRQ 5", "    2. IRQ 7", "Select:"});
const std::string kRateText = lines(kRateLines);
// Both error messages end in \n\r, the reverse of the menu's \r\n. The console is compared byte
// for byte, so the order matters.
const std::string kModuleMessage = "Error : Unable to open music file\n\r";
const std::string kVgaMessage = "Error : A VGA card must be present to run this demo\n\r";

TEST(SetupMenu, TextsHaveTheirLengths) {
    for (size_t i = 0; i < kDeviceLines.size(); ++i) EXPECT_EQ(kDeviceLines[i].size(), kDeviceLengths[i]) << i;
    for (size_t i = 0; i < kRateLines.size(); ++i) EXPECT_EQ(kRateLines[i].size(), kRateLengths[i]) << i;
}

// The transcript is everything the console shows: each question followed by the echo of the key
// that answered it.
struct MenuCase {
    const char* name;
    std::string keys;
    std::string transcript;
    uint16_t device, timer_divisor, sb_port, sb_irq;
};

// googletest finds this by the type's namespace and then prints a parameter as its name.
void PrintTo(const MenuCase& c, std::ostream* out) { *out << c.name; }

class MenuTranscript : public testing::TestWithParam<MenuCase> {};

TEST_P(MenuTranscript, PrintsEchoesAndStores) {
    const MenuCase& c = GetParam();
    // The fixture feeds the keys to the machine one at a time. The menu is called on its own,
    // without the rest of the intro, so the lambda has to end the program through DOS itself.
    test::MachineFixture m({}, c.keys);
    m.pc.run([] {
        select_sound_setup();
        machine::dos_terminate(0);
    });
    EXPECT_EQ(m.console, c.transcript);
    EXPECT_EQ(PlayerConfig.device, c.device);
    EXPECT_EQ(PlayerConfig.timer_divisor, c.timer_divisor);
    EXPECT_EQ(PlayerConfig.sb_port, c.sb_port);
    EXPECT_EQ(PlayerConfig.sb_irq, c.sb_irq);
    // The menu has no question for the DMA channel or the volume, so every path must end with the
    // same values.
    EXPECT_EQ(PlayerConfig.sb_dma, 1);
    EXPECT_EQ(PlayerConfig.master_volume, 64);
    EXPECT_EQ(m.next_key, c.keys.size()) << "every key is read, none beyond the last answer";
}

// In "341c", 3 picks the Sound Blaster, 4 port 0x240, 1 IRQ 5 and c the divisor 27. Devices other
// than 3 and 6 skip the port and IRQ questions, and 0x220 and 7 are expected there. Case names are
// limited to letters, digits and underscores because googletest builds test names from them.
INSTANTIATE_TEST_SUITE_P(
    Paths, MenuTranscript,
    testing::Values(
        MenuCase{"sound_blaster_with_port_and_irq", "341c", kDeviceText + "3" + kPortText + "4" + kIrqText + "1" + kRateText + "c",
                 3, 27, 0x240, 5},
        MenuCase{"pro_at_270_irq_7", "6729", kDeviceText + "6" + kPortText + "7" + kIrqText + "2" + kRateText + "9", 6, 34, 0x270, 7},
        MenuCase{"stereo_dac_straight_to_the_rate", "7h", kDeviceText + "7" + kRateText + "h", 7, 19, 0x220, 7},
        // 0, 9 and letters at the device question, 8 at the port question, 3 at the IRQ
        // question, 0 and A at the rate question: all ignored, nothing printed for them.
        MenuCase{"ignored_keys", "09xZ388332A0C", kDeviceText + "3" + kPortText + "3" + kIrqText + "2" + kRateText + "C", 3, 27, 0x230, 7},
        // A key without a character code arrives as 0 and its scan code; here the scan code
        // 0x32 happens to be "2".
        MenuCase{"zero_then_scan_code", std::string("\0\x3B" "1\0\x32", 5), kDeviceText + "1" + kRateText + "2", 1, 150, 0x220, 7},
        MenuCase{"speaker_lower_case_h", "4h", kDeviceText + "4" + kRateText + "h", 4, 19, 0x220, 7}),
    [](const testing::TestParamInfo<MenuCase>& info) { return std::string(info.param.name); });

// The PC timer runs at about 1193182 Hz, so the real rate is that divided by the divisor: 19 gives
// 62799 Hz, but 34 gives about 35094 Hz for the choice called 36000. For keys 1 to 9 the divisor
// is rounded up: 1193182 / 8000 is 149.1 and 150 is stored.
TEST(SetupMenu, EveryRateKeyStoresItsDivisor) {
    const std::vector<std::pair<char, uint16_t>> rates = {{'1', 299}, {'2', 150}, {'3', 100}, {'4', 75},
                                                          {'5', 60},  {'6', 50},  {'7', 43},  {'8', 38},
                                                          {'9', 34},  {'C', 27},  {'c', 27},  {'H', 19}, {'h', 19}};
    for (const auto& [key, divisor] : rates) {
        // Clearing the divisor keeps a value left by the previous key from passing. C and c both
        // expect 27, so a c that stored nothing would otherwise go unnoticed.
        PlayerConfig.timer_divisor = 0;
        test::MachineFixture m({}, std::string("1") + key);
        m.pc.run([] {
            select_sound_setup();
            machine::dos_terminate(0);
        });
        EXPECT_EQ(PlayerConfig.timer_divisor, divisor) << key;
    }
}

TEST(SetupMenu, KeysRunningOutStopsTheRun) {
    // 9 is no answer to the device question, so the menu asks for another key and finds none.
    test::MachineFixture m({}, "9");
    const pc::Stop stop = m.pc.run(run_intro);
    EXPECT_EQ(stop.reason, pc::StopReason::keys_exhausted);
}

// The services and port writes of a run, in order, each as one short word.
std::vector<std::string> story(const std::vector<TraceEntry>& trace) {
    std::vector<std::string> events;
    for (const TraceEntry& e : trace) {
        char word[64] = "";
        // For a service, port holds the interrupt number in its high byte and the function in its
        // low byte: 0x1000 is INT 10h function 0, set video mode, and 0x2109 is INT 21h function
        // 9, print a string.
        if (e.kind == TraceEntry::Kind::service && e.port == 0x1000) snprintf(word, sizeof word, "mode %x", e.value);
        // Seven characters are enough to tell the texts apart; for the rate question they are the
        // line end and "Selec".
        if (e.kind == TraceEntry::Kind::service && e.port == 0x2109) snprintf(word, sizeof word, "print %s", e.text.substr(0, 7).c_str());
        if (e.kind == TraceEntry::Kind::port_write && e.port == 0x21) snprintf(word, sizeof word, "mask %x", e.value);
        if (e.kind == TraceEntry::Kind::port_write && e.port == 0x3D4) snprintf(word, sizeof word, "squeeze");
        if (e.kind == TraceEntry::Kind::service && e.port == 0x214C) snprintf(word, sizeof word, "exit");
        // Entries that matched nothing leave the word empty and are dropped. Only neighbouring
        // squeezes are merged, so the sixteen register writes become one event, while a repeated
        // mode or mask would still show twice.
        if (*word && !(events.size() && events.back() == "squeeze" && std::string(word) == "squeeze")) events.push_back(word);
    }
    return events;
}

// The menu is answered in full before the VGA check. The story has no squeeze and no mask write,
// so this exit happens before the intro touches the screen or the interrupt controller.
TEST(Startup, WithoutVgaTheMenuComesFirstThenTextModeAndTheMessage) {
    pc::Config config;
    config.vga_bios = false;
    test::MachineFixture m(config, "1c");
    const pc::Stop stop = m.pc.run(run_intro);
    EXPECT_EQ(stop.reason, pc::StopReason::dos_terminate);
    EXPECT_EQ(story(m.pc.trace), (std::vector<std::string>{"print zYK VGA", "print \r\nSelec", "mode 3", "print Error :", "exit"}));
    EXPECT_EQ(m.console, kDeviceText + "1" + kRateText + "c" + kVgaMessage);
    EXPECT_EQ(m.pc.vga().mode, 3);
    EXPECT_EQ(m.pc.pic().imr(), 0xB8) << "the mask is left as it was";
}

TEST(Startup, WithoutTheModuleTheScreenSqueezesSwitchesAndComesBack) {
    test::TempDir empty;
    pc::Config config;
    // An empty directory as the DOS directory makes the open of the module fail, which happens
    // only after the switch to mode 13h.
    config.dos_dir = empty.path;
    test::MachineFixture m(config, "4c");
    const pc::Stop stop = m.pc.run(run_intro);
    EXPECT_EQ(stop.reason, pc::StopReason::dos_terminate);
    EXPECT_EQ(story(m.pc.trace),
              (std::vector<std::string>{"print zYK VGA", "print \r\nSelec", "squeeze", "mode 13", "mask 0", "mode 3", "print Error :", "exit"}));
    EXPECT_EQ(m.console, kDeviceText + "4" + kRateText + "c" + kModuleMessage);
    EXPECT_EQ(m.pc.vga().mode, 3);
    // This exit leaves the mask at 0, every interrupt line enabled, where the exit without a VGA
    // leaves 0xB8 in place.
    EXPECT_EQ(m.pc.pic().imr(), 0);

    // The squeeze: CRTC register 9 gets 16 down to 1, 15 ms apart.
    std::vector<const TraceEntry*> squeeze;
    // The list points into the trace, so the machine must not run again while it is in use.
    for (const TraceEntry& e : m.pc.trace) {
        if (e.kind == TraceEntry::Kind::port_write && e.port == 0x3D4) squeeze.push_back(&e);
    }
    ASSERT_EQ(squeeze.size(), 16u);
    for (size_t i = 0; i < squeeze.size(); ++i) {
        EXPECT_EQ(squeeze[i]->width, 16);
        // One 16-bit write sets both the index and the data register: the low byte 9 selects the
        // register and the high byte is its value, from 0x1009 for the first write down to 0x0109
        // for the last.
        EXPECT_EQ(squeeze[i]->value, ((16 - i) << 8) | 9) << i;
        if (i > 0) {
            const pc::Time gap = squeeze[i]->at - squeeze[i - 1]->at;
            // A wait may run slightly over but never under: 15 ms at least, with less than 10
            // microseconds on top for the code around it.
            EXPECT_GE(gap, 15000 * pc::kMicrosecond);
            EXPECT_LT(gap, 15010 * pc::kMicrosecond);
        }
    }
}

TEST(Startup, TheModuleIsOpenedReadOnlyByItsName) {
    test::TempDir empty;
    pc::Config config;
    config.dos_dir = empty.path;
    test::MachineFixture m(config, "1c");
    m.pc.run(run_intro);
    const auto open = std::find_if(m.pc.trace.begin(), m.pc.trace.end(),
                                   [](const TraceEntry& e) { return e.kind == TraceEntry::Kind::service && e.port == 0x213D; });
    // This has to be an ASSERT, because the lines below dereference the iterator.
    ASSERT_NE(open, m.pc.trace.end());
    EXPECT_EQ(open->text, "dd-zyk.zyk");
    // The recorded value is the access mode of DOS function 3Dh, where 0 means read only.
    EXPECT_EQ(open->value, 0);
}

TEST(Startup, TheKeptBlockEndsAtTheTopOfTheStack) {
    test::MachineFixture m;
    const uint16_t psp = m.pc.dos().prefix_segment();
    const uint16_t kept = program_paragraphs();
    // DOS counts memory in paragraphs of 16 bytes. The block starts at the program's prefix
    // segment and must reach the end of the stack: shorter, and DOS could hand out the stack as
    // free memory.
    EXPECT_EQ(psp + kept, m.pc.stack_segment() + machine::kStackBytes / 16);
    // The intro is not run here. The test resizes the block itself and then looks at how DOS
    // divides the memory.
    m.pc.dos().resize(psp, kept);
    const auto blocks = m.pc.dos().blocks();
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].segment, psp);
    EXPECT_EQ(blocks[0].paragraphs, kept);
    EXPECT_EQ(blocks[1].owner, 0) << "the rest of conventional memory is free";
    EXPECT_EQ(blocks[1].segment + blocks[1].paragraphs, pc::Dos::kMemoryTop);
}

TEST(Startup, TheFirstStepShrinksTheProgramsBlock) {
    test::TempDir empty;
    pc::Config config;
    config.dos_dir = empty.path;
    test::MachineFixture m(config, "1c");
    uint16_t largest_before_exit = 0;
    // This replaces the fixture's own key source, so it must also hand out the keys and report
    // their end. Each call overwrites the measurement, and the one that stays is from the last key
    // read, while the program still holds its memory.
    m.pc.host().next_key = [&]() -> std::optional<uint8_t> {
        largest_before_exit = m.pc.dos().largest_free_block();
        if (m.next_key == m.keys.size()) return std::nullopt;
        return static_cast<uint8_t>(m.keys[m.next_key++]);
    };
    m.pc.run(run_intro);
    const uint16_t psp = m.pc.dos().prefix_segment();
    // The extra paragraph is the header DOS keeps in front of every memory block, here that of the
    // free block behind the program.
    EXPECT_EQ(largest_before_exit, pc::Dos::kMemoryTop - (psp + program_paragraphs()) - 1);
}

// A launcher that plays several modules runs the intro again in its own process. After
// reset_intro_state the next run is the first one again, port access for port access: the
// menu, the fades, the scroller's strip and the sound. Without it the player's channels would
// go on where the run before left them, and the picture would start from the last palette.
TEST(Startup, ARunAfterTheResetIsTheFirstAgain) {
    test::TempDir dir;
    test::ModuleBuilder module;  // patterns of recognisable bytes: notes, instruments, effects
    module.orders[0] = 1;
    module.instruments[0] = test::looped(test::ramp(512), 0, 128);
    module.instruments[1] = test::instrument(test::ramp(300), 40);
    dir.write("dd-zyk.zyk", module.bytes());
    pc::Config config;
    config.dos_dir = dir.path;
    config.escape_at = pc::from_seconds(3);
    using Access = std::tuple<pc::TraceEntry::Kind, pc::Time, uint16_t, uint16_t, uint8_t, bool, std::string>;
    struct Run {
        std::vector<Access> accesses;
        std::vector<std::vector<uint8_t>> frames;  // twice a second
        uint32_t rows = 0;                         // read since program start, as a watcher counts them
        // Two runs are equal only if every access matches in kind, time, port, value, width,
        // interrupt state and text, and every sampled picture and the row count match as well.
        bool operator==(const Run&) const = default;
    };
    const auto run = [&] {
        // Each run gets a new machine, but the intro's own variables live in this process and
        // carry over. That leftover state is what the test is about.
        test::MachineFixture m(config, "1c");
        Run r;
        m.pc.host().retrace = [&](uint64_t retrace) {
            if (retrace % 35 == 0) r.frames.push_back(m.pc.render().rgb);
        };
        const pc::Stop stop = m.pc.run(run_intro);
        EXPECT_EQ(stop.reason, pc::StopReason::dos_terminate);
        for (const pc::TraceEntry& e : m.pc.trace) r.accesses.emplace_back(e.kind, e.at, e.port, e.value, e.width, e.in_interrupt, e.text);
        r.rows = player::rows_read();
        return r;
    };
    const Run first = run();
    // These two checks make sure there is something to compare, since two runs that did nothing
    // would be equal as well.
    ASSERT_GT(first.accesses.size(), 100000u) << "the show and its sound";
    ASSERT_GT(first.frames.size(), 5u);
    const Run again = run();
    // The second run, made without a reset, must differ. If it did not, the equality after the
    // reset would prove nothing, so the order of the three runs matters.
    EXPECT_FALSE(again == first) << "run again as it was left";
    reset_intro_state();
    EXPECT_TRUE(run() == first);
}

}  // namespace
