// Every way out of the intro gives the machine back: each path runs the whole intro on a fresh
// virtual PC, and the machine's hand-back record after the run is compared with the one before.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/pc/hand_back.h"
#include "src/intro/intro.h"
#include "tests/module/module_builder.h"
#include "tests/support/machine_fixture.h"

namespace {

std::vector<uint8_t> music_module() {
    std::ifstream in(ZYK_MUSIC_MODULE, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> empty_module() { return {}; }

// Cut in the middle of its first pattern: no song, and none of its samples.
std::vector<uint8_t> cut_module() {
    std::vector<uint8_t> bytes = music_module();
    bytes.resize(1084 + 512);
    return bytes;
}

std::vector<uint8_t> too_big_module() {
    test::ModuleBuilder module;
    for (auto& instrument : module.instruments) instrument = test::instrument(test::ramp(65534));
    return module.bytes();
}

std::vector<uint8_t> pattern_64_module() {
    test::ModuleBuilder module;
    module.orders[0] = 64;
    return module.bytes();
}

struct ExitPath {
    const char* name;
    std::string keys;
    std::vector<uint8_t> (*module)();  // nullptr: no music file
    pc::Config config;
    std::string last_words;            // what the console shows last
    // The no-VGA exit leaves before anything is changed, the mask included; every other path
    // ends with all master lines enabled, whatever the mask was when the intro started.
    bool mask_untouched = false;
    // How the machine's card differs from a good one at 220h, line 7.
    void (*card)(pc::SoundBlaster&) = nullptr;
};

pc::Config with(void (*change)(pc::Config&)) {
    pc::Config config;
    config.escape_at = pc::kSecond * 2;
    change(config);
    return config;
}

std::vector<ExitPath> exit_paths() {
    const std::string kOpen = "Error : Unable to open music file\n\r";
    const pc::Config plain = with([](pc::Config&) {});
    return {
        {"Escape, DAC on LPT1, 16000 Hz", "14", music_module, plain, "4"},
        {"Escape, internal speaker, 62799 Hz", "4H", music_module, plain, "H"},
        {"Escape, DACs on both ports, 4000 Hz", "51", music_module, plain, "1"},
        {"Escape, stereo DAC on LPT2, 44100 Hz", "8C", music_module, plain, "C"},
        {"Escape, Sound Blaster at 230h on line 5", "3316", music_module,
         with([](pc::Config& c) { c.sb_port = 0x230; c.sb_irq = 5; }), "6"},
        {"Escape, Sound Blaster Pro at 220h on line 7", "6224", music_module, plain, "4"},
        {"missing module", "14", nullptr, plain, kOpen},
        {"missing module after a Sound Blaster Pro was chosen", "6224", nullptr, plain, kOpen},
        {"empty music file", "14", empty_module, plain, kOpen},
        {"music file cut inside its patterns", "6224", cut_module, plain, kOpen},
        {"no VGA", "14", music_module, with([](pc::Config& c) { c.vga_bios = false; }),
         "Error : A VGA card must be present to run this demo\n\r", true},
        {"allocation failure", "14", too_big_module, plain, "Error : Not enough memory for music file\n\r"},
        {"module with a pattern beyond 64", "14", pattern_64_module, plain,
         "Error : Music file has more than 64 patterns\n\r"},
        {"absent port: no LPT1", "14", music_module, with([](pc::Config& c) { c.lpt1 = 0; }), "4"},
        {"absent port: no LPT2 for the stereo pair", "54", music_module, with([](pc::Config& c) { c.lpt2 = 0; }), "4"},
        {"absent port: no LPT2 for its stereo DAC", "84", music_module, with([](pc::Config& c) { c.lpt2 = 0; }), "4"},
        {"card that does not answer: none on the bus", "3224", music_module,
         with([](pc::Config& c) { c.sound_blaster = false; }), "4"},
        {"card that does not answer: another port", "6124", music_module, with([](pc::Config& c) { c.sb_port = 0x240; }),
         "4"},
        {"card that does not answer: a wrong reset answer", "3224", music_module, plain, "4", false,
         [](pc::SoundBlaster& card) { card.reset_answer = 0x00; }},
        {"card that does not answer: a DSP that never takes a byte", "6224", music_module, plain, "4", false,
         [](pc::SoundBlaster& card) { card.stuck_busy = true; }},
        {"card on another line than the one chosen", "3214", music_module, plain, "4"},
    };
}

TEST(ExitPaths, EveryWayOutGivesTheMachineBack) {
    for (const ExitPath& path : exit_paths()) {
        SCOPED_TRACE(path.name);
        test::TempDir dir;
        if (path.module) dir.write("dd-zyk.zyk", path.module());
        pc::Config config = path.config;
        config.dos_dir = dir.path.string();
        test::MachineFixture m(config, path.keys);
        m.pc.tracing = false;
        if (path.card) path.card(m.pc.sound_blaster());
        const pc::HandBack before = pc::take_hand_back(m.pc);
        const pc::Stop stop = m.pc.run(run_intro);
        ASSERT_EQ(stop.reason, pc::StopReason::dos_terminate) << stop.message;
        const pc::HandBack after = pc::take_hand_back(m.pc);

        ASSERT_GE(m.console.size(), path.last_words.size());
        EXPECT_EQ(m.console.substr(m.console.size() - path.last_words.size()), path.last_words);
        // The one thing every path but the first check changes on purpose: it ends with all
        // master lines enabled, whatever the mask was when the intro started. DMA channel 1 is
        // left programmed and unmasked where the card played, as the driver leaves it: the
        // card's reset at the end stops its requests.
        std::vector<pc::Difference> found = pc::differences(before, after);
        std::erase_if(found, [](const pc::Difference& d) { return d.field == "dma1_masked"; });
        const std::vector<pc::Difference> expected =
            path.mask_untouched ? std::vector<pc::Difference>{} : std::vector<pc::Difference>{{"pic_mask", "B8", "00"}};
        EXPECT_EQ(found, expected) << pc::describe(found);
        EXPECT_EQ(after.pit0_divisor, 65536u);
        EXPECT_FALSE(after.pic_auto_eoi);
        EXPECT_EQ(after.video_mode, 3u);
        EXPECT_FALSE(after.card_speaker);
        // DOS gave the program all its memory at the start; at the end all of it is free again,
        // and none of it had to be freed by DOS on the intro's behalf.
        EXPECT_EQ(before.dos_free_paragraphs, 0u);
        EXPECT_EQ(after.dos_free_paragraphs, unsigned{pc::Dos::kMemoryTop - pc::Dos::kFirstBlock - 1});
        EXPECT_EQ(after.dos_blocks_left, 0);
        EXPECT_TRUE(after.taken_blocks.empty());
    }
}

}  // namespace
