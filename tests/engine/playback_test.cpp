// Starting and stopping playback: the port sequences, the vector, the rates, and that the
// machine is given back as it was.
#include <gtest/gtest.h>

#include <vector>

#include "platform/pc/hand_back.h"
#include "src/engine/mixer.h"
#include "src/engine/player.h"
#include "src/engine/sequencer.h"
#include "src/sound/output.h"
#include "src/sound/playback.h"
#include "tests/engine/player_fixture.h"

using namespace player;

namespace {

using test::PlayerFixture;
using Writes = std::vector<std::pair<uint16_t, uint16_t>>;

// The byte 0x11 starts the interrupt controller's initialisation, and the next three are taken in
// order: vector base 8, the cascade line, and the mode. Mode 3 turns on automatic end of
// interrupt, so the timer routine need not acknowledge each sample. The last write acknowledges an
// interrupt that may still be in service.
const Writes kPicAutoEoi = {{0x20, 0x11}, {0x21, 0x08}, {0x21, 0x04}, {0x21, 0x03}, {0x20, 0x20}};
// This differs in the mode byte alone: 1 goes back to explicit acknowledgement, which the BIOS
// routine relies on.
const Writes kPicNormalEoi = {{0x20, 0x11}, {0x21, 0x08}, {0x21, 0x04}, {0x21, 0x01}, {0x20, 0x20}};

Writes joined(std::initializer_list<Writes> parts) {
    Writes all;
    for (const Writes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(Playback, StartSequenceAndRates) {
    struct Case {
        uint16_t divisor;
        uint16_t rate;
        uint16_t samples_per_tick;
    };
    // The rate is 1193180 div divisor, and a tick is a fiftieth of it, both rounded down: 1193180
    // div 19 = 62798, and 62798 div 50 = 1255.
    for (const Case& c : {Case{75, 15909, 318}, Case{19, 62798, 1255}, Case{299, 3990, 79}}) {
        PlayerFixture f(1, c.divisor);
        configure_output();
        f.pc.trace.clear();
        start_playback();
        const Writes writes = test::port_writes(f.pc.trace);
        // Three timer writes and five controller writes make up the compared start; what follows
        // them is not looked at.
        const Writes start(writes.begin(), writes.begin() + 8);
        // The divisor goes out low byte first: 299 is 0x12B, so 0x2B and then 1.
        EXPECT_EQ(start, joined({{{0x43, 0x36}, {0x40, c.divisor & 0xFF}, {0x40, c.divisor >> 8}}, kPicAutoEoi}));
        EXPECT_EQ(Playback.output_rate, c.rate);
        EXPECT_EQ(Clock.samples_per_tick, c.samples_per_tick);
        EXPECT_EQ(f.pc.pit().divisor(0), c.divisor);
        EXPECT_TRUE(f.pc.pic().auto_eoi());
        EXPECT_TRUE(f.pc.interrupt_flag());
        const machine::FarPtr routine = machine::interrupt_routine_address(OutputRoute.timer_routine);
        EXPECT_EQ(f.pc.ivt(8).segment, routine.segment);
        EXPECT_EQ(f.pc.ivt(8).offset, routine.offset);
        // The routine found at vector 8 before the start is kept, as the stop has to put it back.
        EXPECT_EQ(saved_timer_vector.segment, pc::Bios::kTimerRoutine.segment);
        EXPECT_EQ(saved_timer_vector.offset, pc::Bios::kTimerRoutine.offset);
    }
}

TEST(Playback, StopGivesTheMachineBack) {
    PlayerFixture f(1);
    // A mask other than 0 makes the one lasting change visible, since initialising the controller
    // clears its mask. It is set before the snapshot so that it counts as part of the earlier
    // state.
    f.pc.port_out(0x21, 0x7A);
    const pc::HandBack before = pc::take_hand_back(f.pc);
    f.start();
    f.interrupts(500);
    f.pc.trace.clear();
    stop_playback();
    // A divisor of 0 counts as 65536, which is the BIOS's own timer rate.
    EXPECT_EQ(test::port_writes(f.pc.trace), joined({{{0x43, 0x36}, {0x40, 0}, {0x40, 0}}, kPicNormalEoi}));
    // All as before the start but the mask, which is clear, though it was not before.
    const std::vector<pc::Difference> found = pc::differences(before, pc::take_hand_back(f.pc));
    EXPECT_EQ(found, (std::vector<pc::Difference>{{"pic_mask", "7A", "00"}})) << pc::describe(found);
    EXPECT_TRUE(f.pc.interrupt_flag());
}

TEST(Playback, DacDevicesTouchNeitherTheSpeakerGateNorACardPort) {
    for (const uint16_t device : {1, 2, 5, 7, 8}) {
        PlayerFixture f(device);
        configure_output();
        f.pc.trace.clear();
        start_playback();
        stop_playback();
        for (const pc::TraceEntry& e : f.pc.trace) {
            if (e.kind == pc::TraceEntry::Kind::service) continue;
            EXPECT_NE(e.port, 0x61) << "device " << device;
            // The exceptions are the data and control ports of LPT2, which lie inside the range of
            // card addresses and are used by devices 2, 5 and 8.
            EXPECT_FALSE(e.port >= 0x210 && e.port <= 0x27F && e.port != 0x278 && e.port != 0x27A)
                << "device " << device << " port " << e.port;
        }
        const machine::FarPtr sb_vector = f.pc.ivt(0x0F);
        EXPECT_EQ(sb_vector.segment, pc::Bios::kIrqRoutine.segment) << device;
        EXPECT_EQ(sb_vector.offset, pc::Bios::kIrqRoutine.offset) << device;
    }
}

TEST(Playback, SpeakerGatesOpenAtTheStartAndCloseAtTheStop) {
    PlayerFixture f(4);
    f.pc.port_out(0x61, 0x30);
    configure_output();
    start_playback();
    // The start sets the two low bits and keeps the rest, 0x30 | 3 = 0x33, and the stop clears
    // just those two. Bits that belong to other hardware on this port survive both.
    EXPECT_EQ(f.pc.port_b(), 0x33);
    f.interrupts(10);
    f.pc.trace.clear();
    stop_playback();
    EXPECT_EQ(f.pc.port_b(), 0x30);
    for (const auto& w : test::port_writes(f.pc.trace)) EXPECT_NE(w.first, 0x42) << "channel 2 is left alone";
}

TEST(Playback, FirstInterruptReadsTheFirstRow) {
    PlayerFixture f(1, 75, 2);
    // The song begins with pattern 1 instead of 0, so that a row pointer left at the start of the
    // pattern data would be noticed.
    f.orders({1, 0});
    f.cell(1, 0, 2, {428, 0, 0xC, 33});
    // The count is taken before the start, because the first interrupt may already be served
    // inside it.
    const uint64_t before = f.pc.timer_interrupts();
    f.start();
    // The PIT already runs at the new rate while the start has interrupts disabled: the first
    // request may be taken the moment they are enabled again.
    while (f.pc.timer_interrupts() == before) f.pc.spend(pc::kPitClock);
    ASSERT_EQ(f.pc.timer_interrupts(), before + 1);
    EXPECT_EQ(ChannelState[1].period, 428);
    EXPECT_EQ(ChannelState[1].volume, 33);
    // Pattern 1 begins at byte 1024, and the row just read took 16 bytes.
    EXPECT_EQ(Song.row_ptr, 1024 + 16);
    EXPECT_EQ(Song.row_in_pattern, 1);
    EXPECT_EQ(Song.order_pos, 1);
    // The interrupt that read the row also loaded both countdowns again: 318 samples to the next
    // tick, and 6 ticks to the next row.
    EXPECT_EQ(Clock.sample_countdown, 318);
    EXPECT_EQ(Song.tick_countdown, 6);
}

}  // namespace
