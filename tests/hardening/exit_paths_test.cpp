// Every way out of the intro gives the machine back: each path runs the whole intro on a fresh
// virtual PC, and the machine's final report is compared with the report before the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "platform/pc/report.h"
#include "src/intro/intro.h"
#include "tests/module/module_builder.h"
#include "tests/support/machine_fixture.h"

namespace {

// The fields of a report that say what the intro took from the machine.
struct MachineState {
    unsigned video_mode, pic_mask, ivt8_segment, ivt8_offset, pit0_divisor, port61, dos_free_paragraphs;
    bool pic_auto_eoi;
    bool sb_speaker;
    unsigned sb_mixer_0e;
    int dos_blocks_left;
    machine::FarPtr card_vectors[2];  // interrupts 0x0D and 0x0F: the menu's two card lines
};

unsigned field(const std::string& report, const std::string& name) {
    std::smatch match;
    const std::regex pattern("\"" + name + "\": ([0-9]+)");
    EXPECT_TRUE(std::regex_search(report, match, pattern)) << name << " in " << report;
    return match.empty() ? 0 : static_cast<unsigned>(std::stoul(match[1]));
}

MachineState state_of(pc::Pc& pc, const pc::Stop& stop) {
    const std::string report = pc::report_json(pc, stop);
    std::smatch ivt;
    EXPECT_TRUE(std::regex_search(report, ivt, std::regex("\"ivt8\": \\{\"segment\": ([0-9]+), \"offset\": ([0-9]+)")));
    return MachineState{field(report, "video_mode"),
                        field(report, "pic_mask"),
                        ivt.empty() ? 0u : static_cast<unsigned>(std::stoul(ivt[1])),
                        ivt.empty() ? 0u : static_cast<unsigned>(std::stoul(ivt[2])),
                        field(report, "pit0_divisor"),
                        field(report, "port61"),
                        field(report, "dos_free_paragraphs"),
                        report.find("\"pic_auto_eoi\": true") != std::string::npos,
                        report.find("\"sb_speaker\": true") != std::string::npos,
                        field(report, "sb_mixer_0e"),
                        static_cast<int>(field(report, "dos_blocks_left")),
                        {pc.ivt(0x0D), pc.ivt(0x0F)}};
}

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
        const MachineState before = state_of(m.pc, pc::Stop{pc::StopReason::power_off, {}});
        const pc::Stop stop = m.pc.run(run_intro);
        ASSERT_EQ(stop.reason, pc::StopReason::dos_terminate) << stop.message;
        EXPECT_EQ(stop.return_code, path.last_words.starts_with("Error :") ? 1 : 0) << "for a batch file to test";
        const MachineState after = state_of(m.pc, stop);

        ASSERT_GE(m.console.size(), path.last_words.size());
        EXPECT_EQ(m.console.substr(m.console.size() - path.last_words.size()), path.last_words);
        EXPECT_EQ(after.ivt8_segment, before.ivt8_segment);
        EXPECT_EQ(after.ivt8_offset, before.ivt8_offset);
        for (int line = 0; line < 2; ++line) {
            EXPECT_EQ(after.card_vectors[line].segment, before.card_vectors[line].segment) << "card line " << line;
            EXPECT_EQ(after.card_vectors[line].offset, before.card_vectors[line].offset) << "card line " << line;
        }
        EXPECT_EQ(after.pit0_divisor, before.pit0_divisor);
        EXPECT_EQ(after.pit0_divisor, 65536u);
        EXPECT_EQ(before.pic_mask, 0xB8u);
        EXPECT_EQ(after.pic_mask, path.mask_untouched ? before.pic_mask : 0u);
        EXPECT_FALSE(after.pic_auto_eoi);
        EXPECT_EQ(m.pc.pic().vector_base, 0x08);
        EXPECT_EQ(after.port61, before.port61);
        EXPECT_FALSE(after.sb_speaker);
        EXPECT_EQ(after.sb_mixer_0e, before.sb_mixer_0e);
        // DMA channel 1 is not compared: the card's reset at the end stops its requests, and the
        // channel stays unmasked and programmed, as the driver leaves it.
        EXPECT_EQ(after.video_mode, before.video_mode);
        EXPECT_EQ(after.video_mode, 3u);
        // DOS gave the program all its memory at the start; at the end all of it is free again,
        // and none of it had to be freed by DOS on the intro's behalf.
        EXPECT_EQ(before.dos_free_paragraphs, 0u);
        EXPECT_EQ(after.dos_free_paragraphs, unsigned{pc::Dos::kMemoryTop - pc::Dos::kFirstBlock - 1});
        EXPECT_EQ(after.dos_blocks_left, 0);
    }
}

}  // namespace
