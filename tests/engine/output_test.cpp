// What each device's output steps write, and where: ports and bytes per sample, for silent
// and full-scale voices, and which port moves when only one channel plays.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "src/engine/mixer.h"
#include "src/module/player_tables.h"
#include "src/sound/output.h"
#include "src/sound/playback.h"
#include "src/sound/setup_menu.h"
#include "tests/engine/player_fixture.h"

using namespace player;

namespace {

// dma_sample is far memory: byte 1 follows byte 0.
machine::FarPtr dma_byte1() { return {dma_sample.segment, static_cast<uint16_t>(dma_sample.offset + 1)}; }

using test::PatternCell;
using test::PlayerFixture;
using Writes = std::vector<std::pair<uint16_t, uint16_t>>;

constexpr uint16_t kLpt1 = 0x378;
constexpr uint16_t kLpt2 = 0x278;

// The port writes of the intro, without the end-of-interrupt of the BIOS's timer routine.
Writes intro_writes(const std::vector<pc::TraceEntry>& trace) {
    Writes writes;
    for (const auto& w : test::port_writes(trace)) {
        // Everything sent to port 0x20 is dropped, whatever its value, so tests of the interrupt
        // controller's sequence read the unfiltered trace instead.
        if (w.first != 0x20) writes.push_back(w);
    }
    return writes;
}

// One entry of the installed timer routine, the voices all mixing `byte` at `row`, or
// silent without sample blocks.
Writes one_sample(PlayerFixture& f, bool silent, uint8_t byte = 0, uint16_t row = 64) {
    // The call needs configure_output first, because it enters the routine through OutputRoute.
    const uint16_t segment = machine::dos_allocate(0x1000).value;
    machine::fill_far({segment, 0}, byte, 0xFFFF);
    for (uint16_t c = 0; c < kChannels; ++c) {
        set_sample_block(Voices[c], silent ? 0 : segment);
        set_volume_row(Voices[c], row);
        Motion.set_step(c, 0, 0);
    }
    // One entry brings 100 down to 99, so no tick work runs and the trace holds the writes of a
    // single sample.
    Clock.sample_countdown = 100;
    f.pc.trace.clear();
    OutputRoute.timer_routine();
    return intro_writes(f.pc.trace);
}

struct DeviceCase {
    uint16_t device;
    Writes silent;
    Writes top;
};

TEST(OutputSteps, PortWritesPerDevice) {
    // A mono sum is divided by 4 and a pair sum by 2, so silence gives 512 / 4 = 256 / 2 = 128,
    // and the top 1020 / 4 = 510 / 2 = 255. Devices 7 and 8 send both sides through one data port,
    // each byte followed by its own value on the control port: 5 after the first, 4 after the
    // second. Devices 3 and 6 write no port for a sample, as their bytes go to dma_sample.
    const DeviceCase cases[] = {
        {1, {{kLpt1, 128}}, {{kLpt1, 255}}},
        {2, {{kLpt2, 128}}, {{kLpt2, 255}}},
        {5, {{kLpt1, 128}, {kLpt2, 128}}, {{kLpt1, 255}, {kLpt2, 255}}},
        {7, {{kLpt1, 128}, {kLpt1 + 2, 5}, {kLpt1, 128}, {kLpt1 + 2, 4}},
         {{kLpt1, 255}, {kLpt1 + 2, 5}, {kLpt1, 255}, {kLpt1 + 2, 4}}},
        {8, {{kLpt2, 128}, {kLpt2 + 2, 5}, {kLpt2, 128}, {kLpt2 + 2, 4}},
         {{kLpt2, 255}, {kLpt2 + 2, 5}, {kLpt2, 255}, {kLpt2 + 2, 4}}},
        {3, {}, {}},
        {6, {}, {}},
    };
    for (const DeviceCase& c : cases) {
        PlayerFixture f(c.device);
        configure_output();
        // Device numbers from 5 up take the two pair sums, those below take the mono sum.
        EXPECT_EQ(OutputRoute.stereo, c.device >= 5) << c.device;
        EXPECT_EQ(one_sample(f, true), c.silent) << "device " << c.device << ", silent";
        EXPECT_EQ(one_sample(f, false, 0x7F), c.top) << "device " << c.device << ", top";
        // The bottom case differs from the top one in the data bytes only. Replacing just the 255s
        // leaves the control values 5 and 4 in place.
        Writes bottom = c.top;
        for (auto& w : bottom) {
            if (w.second == 255) w.second = 0;
        }
        EXPECT_EQ(one_sample(f, false, 0x80), bottom) << "device " << c.device << ", bottom";
    }
}

TEST(OutputSteps, SoundBlasterBytes) {
    struct Case {
        uint16_t device;
        uint8_t byte;
        uint8_t byte0, byte1;
    };
    // Device 3 stores its mono byte in byte 0 and leaves byte 1 alone; device 6 stores one pair in
    // each byte.
    const Case cases[] = {{3, 0x7F, 255, 128}, {3, 0x80, 0, 128}, {6, 0x7F, 255, 255}, {6, 0x80, 0, 0}};
    for (const Case& c : cases) {
        PlayerFixture f(c.device);
        configure_output();
        // Both bytes start at 128, so a byte that the step does not write can be told from one
        // that it sets to 0 or 255.
        machine::far_write8(dma_sample, 128);
        machine::far_write8(dma_byte1(), 128);
        one_sample(f, false, c.byte);
        EXPECT_EQ(machine::far_read8(dma_sample), c.byte0) << c.device;
        EXPECT_EQ(machine::far_read8(dma_byte1()), c.byte1) << c.device;
    }
}

TEST(OutputSteps, SpeakerGetsOnePulsePerSample) {
    PlayerFixture f(4);
    // The speaker's output looks its pulse length up in SpeakerLevelTable, so the tables must
    // stand before a sample is played.
    f.build_tables();
    f.pc.trace.clear();
    configure_output();
    // 0xB0 puts timer channel 2 in mode 0 with a two-byte count, and the two zero bytes make a
    // count of 0, which the timer takes as 65536.
    EXPECT_EQ(intro_writes(f.pc.trace), (Writes{{0x43, 0xB0}, {0x42, 0}, {0x42, 0}}));
    EXPECT_EQ(f.pc.pit().channels[2].mode, 0);
    EXPECT_EQ(f.pc.pit().channels[2].count, 65536u);
    // 0x90 selects mode 0 with the low byte alone, so one data write per sample is enough to start
    // the pulse. The table is indexed with the undivided mono sum, 512 for silence and 1020 for
    // the top.
    EXPECT_EQ(one_sample(f, true), (Writes{{0x43, 0x90}, {0x42, SpeakerLevelTable[512]}}));
    EXPECT_EQ(one_sample(f, false, 0x7F), (Writes{{0x43, 0x90}, {0x42, SpeakerLevelTable[1020]}}));
}

// Plays a note of a square wave on the given channels for a few ticks, from the start.
void play(PlayerFixture& f, const std::vector<uint16_t>& channels) {
    f.instrument(1, test::square_wave(64), 0, 64);
    for (const uint16_t ch : channels) f.cell(0, 0, ch, {214, 1, 0, 0});
    f.start();
    f.pc.trace.clear();
    // At the default divisor a tick is 318 samples, so 2000 interrupts cover a little over six
    // ticks.
    f.interrupts(2000);
}

// A set of one value means that the port was written but its level never moved; an empty set means
// that it was not written at all.
std::set<uint16_t> values_at(const Writes& writes, uint16_t port) {
    std::set<uint16_t> values;
    for (const auto& w : writes) {
        if (w.first == port) values.insert(w.second);
    }
    return values;
}

TEST(OutputSteps, DualDacsChannelFourMovesOnlyLpt1) {
    PlayerFixture f(5);
    play(f, {4});
    const Writes writes = intro_writes(f.pc.trace);
    EXPECT_GT(values_at(writes, kLpt1).size(), 1u);
    // Channels 2 and 3 feed the second port. Both are silent, so it keeps getting (128 + 128) / 2
    // = 128.
    EXPECT_EQ(values_at(writes, kLpt2), (std::set<uint16_t>{128}));
}

// Channel 2 belongs to the second pair, and here that pair goes to byte 0. The sides are thus the
// other way round from the dual DACs, whose first port gets channels 1 and 4.
TEST(OutputSteps, SoundBlasterProChannelTwoMovesOnlyByteZero) {
    PlayerFixture f(6);
    f.instrument(1, test::square_wave(64), 0, 64);
    f.cell(0, 0, 2, {214, 1, 0, 0});
    f.start();
    std::set<uint8_t> byte0, byte1;
    for (int i = 0; i < 2000; ++i) {
        // The bytes are memory and leave no port writes in the trace, so they are read after each
        // interrupt, before the next one overwrites them.
        f.next_interrupt();
        byte0.insert(machine::far_read8(dma_sample));
        byte1.insert(machine::far_read8(dma_byte1()));
    }
    EXPECT_GT(byte0.size(), 1u);
    EXPECT_EQ(byte1, (std::set<uint8_t>{128}));
}

TEST(OutputSteps, StereoDacOnLpt2NeverTouchesLpt1) {
    PlayerFixture f(8);
    f.pc.trace.clear();
    play(f, {1, 2, 3, 4});
    // Stopping is inside the traced stretch, so its port writes are checked as well.
    stop_playback();
    for (const auto& w : test::port_writes(f.pc.trace)) {
        // The range covers the port's data, status and control addresses, 0x378 to 0x37A.
        EXPECT_TRUE(w.first < kLpt1 || w.first > kLpt1 + 2) << w.first;
    }
    EXPECT_GT(values_at(intro_writes(f.pc.trace), kLpt2).size(), 1u);
}

TEST(OutputSteps, ALaterCallReplacesTheRoute) {
    PlayerFixture f(5);
    configure_output();
    PlayerConfig.device = 1;
    configure_output();
    EXPECT_FALSE(OutputRoute.stereo);
    // Device 5 had set a second port. If it stayed in the route, a mono device could go on writing
    // to LPT2.
    EXPECT_EQ(OutputRoute.data_port2, 0);
    EXPECT_EQ(one_sample(f, false, 0x7F), (Writes{{kLpt1, 255}})) << "one mono sum of all four voices";
}

TEST(OutputSteps, AbsentPortIsNeverWritten) {
    struct Case {
        uint16_t device;
        uint16_t lpt1, lpt2;
        Writes writes;
    };
    // A port address of 0 means that the machine has no such port. A device with one port then
    // writes nothing and does not move to the other port, while device 5 goes on with the one that
    // is left.
    const Case cases[] = {
        {1, 0, 0x278, {}}, {2, 0x378, 0, {}}, {7, 0, 0x278, {}}, {8, 0x378, 0, {}},
        {5, 0x378, 0, {{kLpt1, 255}}}, {5, 0, 0x278, {{kLpt2, 255}}}, {5, 0, 0, {}},
    };
    for (const Case& c : cases) {
        pc::Config config;
        config.lpt1 = c.lpt1;
        config.lpt2 = c.lpt2;
        PlayerFixture f(c.device, 75, 1, config);
        configure_output();
        EXPECT_EQ(one_sample(f, false, 0x7F), c.writes) << c.device << " " << c.lpt1 << " " << c.lpt2;
    }
}

}  // namespace
