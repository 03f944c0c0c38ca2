// Devices 3 and 6 from start_playback to stop_playback: the card started and its routine put
// on its vector, the music heard through the DMA and the card at the card's own pace, and the
// machine given back: the vector before the card is reset, the card silent, the mixer mono.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "src/sound/output.h"
#include "src/sound/playback.h"
#include "src/sound/setup_menu.h"
#include "src/sound/sound_blaster.h"
#include "tests/engine/player_fixture.h"
#include "tests/support/pcm.h"

namespace {

using pc::TraceEntry;
using test::PlayerFixture;

constexpr uint16_t kSetVector = 0x2125;
constexpr uint16_t kGetVector = 0x2135;

// This places only the virtual card. The driver goes by PlayerConfig, which a test has to set to
// the same port and line.
pc::Config card_at(uint16_t port, uint8_t irq) {
    pc::Config config;
    config.sb_port = port;
    config.sb_irq = irq;
    return config;
}

// Where in a trace something first happens, or -1.
template <class Match>
int first(const std::vector<TraceEntry>& trace, Match match) {
    // The result is an index into the trace, so comparing two of them compares the order of
    // events.
    for (size_t i = 0; i < trace.size(); ++i) {
        if (match(trace[i])) return static_cast<int>(i);
    }
    return -1;
}
template <class Match>
int last(const std::vector<TraceEntry>& trace, Match match) {
    // The decrement sits inside the condition because size_t is unsigned: index 0 is still
    // visited, and an empty trace ends the loop at once.
    for (size_t i = trace.size(); i-- > 0;) {
        if (match(trace[i])) return static_cast<int>(i);
    }
    return -1;
}

bool service(const TraceEntry& e, uint16_t which, uint16_t value) {
    return e.kind == TraceEntry::Kind::service && e.port == which && e.value == value;
}
bool write_to(const TraceEntry& e, uint16_t port) { return e.kind == TraceEntry::Kind::port_write && e.port == port; }

TEST(SoundBlasterPlayback, TheRoutineGoesOnAfterTheCardStartsAndComesOffBeforeItStops) {
    for (const uint16_t device : {uint16_t{3}, uint16_t{6}}) {
        for (const std::pair<uint8_t, uint8_t>& line : {std::pair<uint8_t, uint8_t>{5, 0x0D}, {7, 0x0F}}) {
            // Plain variables, not a structured binding: the lambdas below capture them.
            const uint8_t irq = line.first;
            const uint8_t vector = line.second;
            PlayerFixture f(device, 75, 1, card_at(0x240, irq));
            // Set before f.start(), as the driver takes its port and line from here.
            PlayerConfig.sb_port = 0x240;
            PlayerConfig.sb_irq = irq;
            f.start();
            // A copy, because the machine's trace is cleared before the stop is examined.
            const std::vector<TraceEntry> start = f.pc.trace;
            const int last_card_byte = last(start, [](const TraceEntry& e) { return write_to(e, 0x24C); });
            const int get = first(start, [&](const TraceEntry& e) { return service(e, kGetVector, vector); });
            const int set = first(start, [&](const TraceEntry& e) { return service(e, kSetVector, vector); });
            const int pic = last(start, [](const TraceEntry& e) { return write_to(e, 0x20) && e.value == 0x11; });
            // With this index known to be 0 or more, each comparison below also fails if its event
            // is missing, since a missing one gives -1.
            ASSERT_GE(last_card_byte, 0);
            EXPECT_LT(last_card_byte, get) << "the vector is read right after sb_start";
            EXPECT_LT(get, set);
            EXPECT_LT(set, pic) << "and set before the interrupt controller enables the line";
            const machine::FarPtr routine = machine::interrupt_routine_address(sb_interrupt);
            EXPECT_EQ(f.pc.ivt(vector).offset, routine.offset) << "irq " << int(irq);
            EXPECT_EQ(saved_sb_vector.offset, pc::Bios::kIrqRoutine.offset);
            // Device 6 is the stereo one and device 3 the mono one; apart from that both take the
            // same path through this test.
            EXPECT_EQ(f.pc.sound_blaster().stereo(), device == 6);

            f.interrupts(100);
            // Without this, the first vector write found below would be the one from the start
            // instead of the one that puts the old vector back.
            f.pc.trace.clear();
            stop_playback();
            const std::vector<TraceEntry>& stop = f.pc.trace;
            const int restored = first(stop, [&](const TraceEntry& e) { return service(e, kSetVector, vector); });
            const int reset = first(stop, [](const TraceEntry& e) { return write_to(e, 0x246); });
            // Guards the comparison below: a vector that was never restored would give -1 and pass
            // as being before the reset.
            ASSERT_GE(restored, 0);
            EXPECT_LT(restored, reset) << "the vector is back before sb_stop resets the card";
            EXPECT_EQ(f.pc.ivt(vector).offset, pc::Bios::kIrqRoutine.offset);
            EXPECT_EQ(f.pc.ivt(vector).segment, pc::Bios::kIrqRoutine.segment);
            const pc::SoundBlaster& card = f.pc.sound_blaster();
            EXPECT_FALSE(card.speaker_on);
            EXPECT_EQ(card.bytes_left, 0u);
            EXPECT_EQ(card.mixer[0x0E], 0);
        }
    }
}

TEST(SoundBlasterPlayback, OtherDevicesLeaveTheCardAndItsVectorAlone) {
    for (const uint16_t device : {1, 2, 4, 5, 7, 8}) {
        PlayerFixture f(device);
        f.start();
        f.interrupts(10);
        stop_playback();
        for (const TraceEntry& e : f.pc.trace) {
            EXPECT_FALSE(e.port >= 0x220 && e.port <= 0x22F && e.kind != TraceEntry::Kind::service) << device;
            EXPECT_FALSE(service(e, kSetVector, 0x0F) || service(e, kGetVector, 0x0F)) << device;
        }
    }
}

struct Recording {
    std::vector<int16_t> left, right;
    uint64_t bytes_played = 0;
};

// A looped square wave of 32 bytes on one channel, played for `seconds`, as the card sounds.
Recording record(uint16_t device, uint16_t channel, double seconds, uint16_t divisor = 75) {
    Recording r;
    PlayerFixture f(device, divisor);
    PlayerConfig.sb_port = 0x220;  // where the fixture's machine has its card
    PlayerConfig.sb_irq = 7;
    f.pc.tracing = false;
    f.instrument(1, test::square_wave(32), 0, 32);
    // 428 is the note's period and 1 the instrument defined on the line above; kWantHz is worked
    // out from the same 428 and 32.
    f.cell(0, 0, channel, {428, 1, 0, 0});
    f.start();
    // Frames arrive interleaved, left before right. `r` is declared before the fixture, so it
    // outlives the machine whose sink refers to it.
    f.pc.recorder().sink = [&r](const int16_t* frames, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            r.left.push_back(frames[2 * i]);
            r.right.push_back(frames[2 * i + 1]);
        }
    };
    f.pc.spend(pc::from_seconds(seconds));
    // Taken before stop_playback, so the count covers the time spent playing.
    r.bytes_played = f.pc.sound_blaster().bytes_played;
    stop_playback();
    return r;
}

constexpr double kWantHz = 3579000.0 / 428 / 32;

TEST(SoundBlasterPlayback, TheNoteSoundsAtItsPitchThroughTheCard) {
    // Whatever the replay rate, the card plays at its own 23256 bytes a second.
    for (const uint16_t divisor : {uint16_t{75}, uint16_t{27}, uint16_t{299}}) {
        const Recording r = record(3, 1, 1.0, divisor);
        EXPECT_NEAR(test::pitch_hz(r.left), kWantHz, kWantHz * 0.02) << divisor;
        EXPECT_GT(test::peak(r.left), 3000);
        EXPECT_EQ(r.left, r.right) << "mono: both sides play every byte";
        EXPECT_NEAR(static_cast<double>(r.bytes_played), 1000000.0 / 43, 4) << "a second and the stop's few microseconds";
    }
}

TEST(SoundBlasterPlayback, ProWithANoteOnlyOnChannelTwoSoundsOnlyOnByteZerosSide) {
    const Recording r = record(6, 2, 1.0);
    EXPECT_NEAR(test::pitch_hz(r.left), kWantHz, kWantHz * 0.02);
    EXPECT_GT(test::peak(r.left), 3000);
    // Exactly 0, not merely quiet: any leak of channel 2 into the other byte would show.
    EXPECT_EQ(test::peak(r.right), 0) << "byte 1 stays at 128";
    const Recording other = record(6, 4, 1.0);
    EXPECT_EQ(test::peak(other.left), 0) << "channel 4 goes to byte 1, the other side";
    EXPECT_GT(test::peak(other.right), 3000);
}

TEST(SoundBlasterPlayback, TheCardPlaysOnPastTheEndOfItsFirstTransfer) {
    // 65536 bytes at 23256 a second: the first transfer ends after 2.82 s.
    const Recording r = record(3, 1, 6.0);
    // In 6 s the card plays about 139535 bytes, more than two whole transfers, so it has been
    // restarted twice.
    EXPECT_NEAR(static_cast<double>(r.bytes_played), 6 * 1000000.0 / 43, 6);
    // Cuts off the first 3 s, leaving only sound from after the first transfer's end at 2.82 s.
    // The second restart, at 5.64 s, lies inside the part that is measured.
    const size_t after = static_cast<size_t>(3.0 * pc::Recorder::kDefaultRateHz);
    const std::vector<int16_t> late(r.left.begin() + after, r.left.end());
    EXPECT_NEAR(test::pitch_hz(late), kWantHz, kWantHz * 0.02) << "still the note after the restart";
}

}  // namespace
