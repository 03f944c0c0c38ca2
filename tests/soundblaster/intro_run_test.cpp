// The whole intro on a Sound Blaster: every port and both interrupt lines of the menu, mono and
// stereo, and a menu port where no card answers. Each run ends through DOS with the machine
// given back.
#include <gtest/gtest.h>

#include <string>

#include "platform/pc/hand_back.h"
#include "src/intro/intro.h"
#include "tests/support/machine_fixture.h"

namespace {

struct RunCase {
    char device;   // '3' or '6'
    char port;     // menu key '1'..'7': 0x210..0x270
    char irq;      // '1': line 5, '2': line 7
    bool card_at_menu_port = true;
    bool card = true;
};

void PrintTo(const RunCase& c, std::ostream* out) {
    *out << "device " << c.device << " port key " << c.port << " irq key " << c.irq
         << (c.card ? (c.card_at_menu_port ? "" : " card elsewhere") : " no card");
}

struct Run {
    pc::Stop stop;
    std::vector<int16_t> frames;
};

class IntroOnSoundBlaster : public testing::TestWithParam<RunCase> {};

TEST_P(IntroOnSoundBlaster, PlaysAndGivesTheMachineBack) {
    const RunCase& c = GetParam();
    const uint16_t port = static_cast<uint16_t>(0x200 + 0x10 * (c.port - '0'));
    const uint8_t irq = c.irq == '1' ? 5 : 7;
    pc::Config config;
    config.dos_dir = ZYK_RUN_DIR;
    config.sound_blaster = c.card;
    config.sb_port = c.card_at_menu_port ? port : static_cast<uint16_t>(port == 0x220 ? 0x240 : 0x220);
    config.sb_irq = irq;
    config.escape_at = pc::from_seconds(4.0);  // past the end of the card's first transfer
    test::MachineFixture m(config, std::string{c.device, c.port, c.irq, '4'});
    m.pc.tracing = false;
    const pc::HandBack before = pc::take_hand_back(m.pc);
    int64_t energy = 0;
    m.pc.recorder().sink = [&energy](const int16_t* frames, size_t count) {
        for (size_t i = 0; i < 2 * count; ++i) energy += std::abs(frames[i]);
    };
    const pc::Stop stop = m.pc.run(run_intro);
    EXPECT_EQ(stop.reason, pc::StopReason::dos_terminate) << stop.message;

    const pc::SoundBlaster& card = m.pc.sound_blaster();
    const bool plays = c.card && c.card_at_menu_port;
    if (plays) {
        EXPECT_GT(card.bytes_played, 65536u + 10000u) << "the transfer was restarted";
        EXPECT_GT(energy, 0) << "the music was heard";
        EXPECT_FALSE(m.pc.dma().channels[1].masked()) << "left programmed, as the reset stopped the requests";
    } else {
        EXPECT_EQ(card.bytes_played, 0u);
        EXPECT_EQ(energy, 0) << "the intro plays on silently";
        EXPECT_TRUE(m.pc.dma().channels[1].masked()) << "nothing was written to the DMA controller";
    }
    EXPECT_EQ(card.bytes_left, 0u);
    // Given back: the card silent and mono, its vector, the timer's, the controller, the PIT,
    // the memory and the text mode as before; only the mask is left clear, on purpose.
    std::vector<pc::Difference> found = pc::differences(before, pc::take_hand_back(m.pc));
    std::erase_if(found, [](const pc::Difference& d) { return d.field == "dma1_masked"; });
    EXPECT_EQ(found, (std::vector<pc::Difference>{{"pic_mask", "B8", "00"}})) << pc::describe(found);
}

std::vector<RunCase> every_menu_choice() {
    std::vector<RunCase> cases;
    for (const char device : {'3', '6'}) {
        for (char port = '1'; port <= '7'; ++port) {
            for (const char irq : {'1', '2'}) cases.push_back({device, port, irq});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryPortAndLine, IntroOnSoundBlaster, testing::ValuesIn(every_menu_choice()));
INSTANTIATE_TEST_SUITE_P(NoCardAtTheMenuPort, IntroOnSoundBlaster,
                         testing::Values(RunCase{'3', '2', '2', true, false}, RunCase{'6', '4', '1', true, false},
                                         RunCase{'3', '4', '2', false, true}, RunCase{'6', '2', '1', false, true}));

}  // namespace
