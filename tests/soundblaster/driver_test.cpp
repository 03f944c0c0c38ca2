// The Sound Blaster driver on a virtual PC, called directly: the reset handshake and its
// retries, the card's registers at any base port, the DMA controller's programming, the
// interrupt routine that keeps the card playing, a card that is missing and one that hangs.
#include <gtest/gtest.h>

#include <set>

#include "sound/output.h"
#include "sound/setup_menu.h"
#include "sound/sound_blaster.h"
#include "tests/support/machine_fixture.h"

namespace {

using pc::TraceEntry;

// A machine with the card at `port` (or none), PlayerConfig pointing at `menu_port`, and
// dma_sample where configure_output places it.
struct Card : test::MachineFixture {
    // A `port` of 0 puts the card where the menu says; any other value sets it apart from
    // `menu_port`, so that the driver talks to an empty address. PlayerConfig and dma_sample are
    // globals, so they are set again for every Card and nothing carries over from the test before.
    explicit Card(uint16_t menu_port = 0x220, bool present = true, uint16_t port = 0, uint8_t irq = 7)
        : test::MachineFixture(config_for(port ? port : menu_port, present, irq)) {
        PlayerConfig.sb_port = menu_port;
        PlayerConfig.sb_irq = irq;
        PlayerConfig.sb_dma = 1;
        dma_sample = machine::dma_block();
    }
    static pc::Config config_for(uint16_t port, bool present, uint8_t irq) {
        pc::Config config;
        config.sound_blaster = present;
        config.sb_port = port;
        config.sb_irq = irq;
        return config;
    }
    // Swapping leaves pc.trace empty, so each call returns only what happened since the last one.
    // The tests rely on this to look at start, interrupt and stop separately.
    std::vector<TraceEntry> take_trace() {
        std::vector<TraceEntry> t;
        t.swap(pc.trace);
        return t;
    }
};

// The range is wider than one card's 16 ports on purpose: an access at a wrong base, say 0x226
// while the card is at 0x240, still lands in the sets and fails the comparison.
bool is_card_port(uint16_t port) { return port >= 0x200 && port < 0x300; }
bool is_dma_port(uint16_t port) { return port <= 0x0F || (port >= 0x81 && port <= 0x8F); }

// The card ports a stretch of trace read and wrote, and the bytes it wrote to one of them.
struct CardAccess {
    // The sets drop order and repeats; `trace` below keeps both, for the checks on sequence,
    // values and timing.
    std::set<uint16_t> read, written;
    std::vector<uint16_t> bytes_to(uint16_t port) const {
        std::vector<uint16_t> v;
        for (const TraceEntry& e : trace) {
            if (e.kind == TraceEntry::Kind::port_write && e.port == port) v.push_back(e.value);
        }
        return v;
    }
    std::vector<TraceEntry> trace;
};
CardAccess card_access(const std::vector<TraceEntry>& trace) {
    CardAccess a;
    for (const TraceEntry& e : trace) {
        if (!is_card_port(e.port) || e.kind == TraceEntry::Kind::service) continue;
        (e.kind == TraceEntry::Kind::port_read ? a.read : a.written).insert(e.port);
        a.trace.push_back(e);
    }
    return a;
}

using Ports = std::set<uint16_t>;
using Bytes = std::vector<uint16_t>;

TEST(SoundBlasterDriver, EveryRegisterIsAddressedFromTheBasePort) {
    Card c(0x240);
    // Cleared first, so that the 0x22 found further down can only come from sb_start.
    c.pc.sound_blaster().mixer[0x0E] = 0;
    ASSERT_TRUE(sb_start(true));
    const CardAccess start = card_access(c.take_trace());
    // As offsets from the base: 4 and 5 are the mixer's index and data, 6 the reset, 0xC the DSP's
    // command port and, when read, its busy status. Of the ports read, 0xA holds the DSP's answer
    // and 0xE tells that one is ready.
    EXPECT_EQ(start.written, (Ports{0x244, 0x245, 0x246, 0x24C}));
    EXPECT_EQ(start.read, (Ports{0x24A, 0x24C, 0x24E}));
    EXPECT_EQ(start.bytes_to(0x246), (Bytes{1, 0}));
    // 0xD1 turns the speaker on. 0x40 sets the time constant: 0xD5 is 213, and 256 - 213 = 43
    // microseconds a byte, or 23256 bytes a second. 0x14 starts an 8-bit DMA transfer whose length
    // follows less one, low byte first: 0xFFFF means 65536 bytes.
    EXPECT_EQ(start.bytes_to(0x24C), (Bytes{0xD1, 0x40, 0xD5, 0x14, 0xFF, 0xFF}));
    EXPECT_EQ(start.bytes_to(0x244), (Bytes{0x0E}));
    EXPECT_EQ(start.bytes_to(0x245), (Bytes{0x22}));
    const pc::SoundBlaster& card = c.pc.sound_blaster();
    EXPECT_TRUE(card.speaker_on);
    EXPECT_EQ(card.time_constant, 213);
    EXPECT_EQ(card.bytes_left, 65536u);
    EXPECT_EQ(card.mixer[0x0E], 0x22);

    // Called as a plain function here. It sends only the transfer command again, since the speaker
    // and the time constant still hold from sb_start.
    sb_interrupt();
    const CardAccess interrupt = card_access(c.take_trace());
    EXPECT_EQ(interrupt.written, (Ports{0x24C}));
    EXPECT_EQ(interrupt.read, (Ports{0x24C, 0x24E}));
    EXPECT_EQ(interrupt.trace.front().port, 0x24E) << "the acknowledge comes first";
    EXPECT_EQ(interrupt.bytes_to(0x24C), (Bytes{0x14, 0xFF, 0xFF}));

    sb_stop(true);
    const CardAccess stop = card_access(c.take_trace());
    EXPECT_EQ(stop.written, (Ports{0x244, 0x245, 0x246, 0x24C}));
    EXPECT_EQ(stop.read, (Ports{0x24A, 0x24C, 0x24E}));
    // 0xD3 turns the speaker off. It is the only command at the end; the transfer itself is ended
    // by the reset.
    EXPECT_EQ(stop.bytes_to(0x24C), (Bytes{0xD3}));
    EXPECT_EQ(stop.bytes_to(0x245), (Bytes{0x00}));
    EXPECT_FALSE(card.speaker_on);
    EXPECT_EQ(card.bytes_left, 0u) << "reset: no transfer runs";
    EXPECT_EQ(card.mixer[0x0E], 0);
}

TEST(SoundBlasterDriver, MonoLeavesTheMixerAlone) {
    Card c;
    // A value that is neither the 0x22 of a stereo start nor the 0 of a stereo stop, so a write of
    // either would show.
    c.pc.sound_blaster().mixer[0x0E] = 0x11;
    ASSERT_TRUE(sb_start(false));
    sb_stop(false);
    const CardAccess a = card_access(c.take_trace());
    EXPECT_EQ(a.written, (Ports{0x226, 0x22C}));
    EXPECT_EQ(c.pc.sound_blaster().mixer[0x0E], 0x11);
}

// The address port is twice the channel and the count port one above it, but the page ports follow
// no such rule, which is why every case spells them out.
struct DmaCase {
    uint8_t channel;
    bool stereo;
    uint16_t address_port, count_port, page_port;
    // 0x58 plus the channel: single transfers, read from memory, with auto-initialisation. The
    // last makes the controller reload address and count at the end of each cycle, so it needs no
    // programming again.
    uint8_t mode;
};

TEST(SoundBlasterDriver, ProgramsTheDmaChannelToCycleOverDmaSample) {
    const std::vector<DmaCase> cases = {
        {1, false, 0x02, 0x03, 0x83, 0x59}, {1, true, 0x02, 0x03, 0x83, 0x59}, {0, false, 0x00, 0x01, 0x87, 0x58},
        {2, true, 0x04, 0x05, 0x81, 0x5A},  {3, false, 0x06, 0x07, 0x82, 0x5B},
    };
    for (const DmaCase& d : cases) {
        pc::Config config;
        // The channel is set twice: here for the virtual card, and in PlayerConfig for the driver.
        // If they differed, the card would ask for bytes on a channel nobody programmed.
        config.sb_dma = d.channel;
        test::MachineFixture m(config);
        PlayerConfig.sb_port = 0x220;
        PlayerConfig.sb_dma = d.channel;
        dma_sample = machine::dma_block();
        const uint32_t physical = pc::linear(dma_sample.segment, dma_sample.offset);
        // The controller does not carry from the 16-bit address into the page register. Starting
        // on a multiple of 16, the two bytes of a stereo pair cannot straddle a 64 KB boundary.
        ASSERT_EQ(physical % 16, 0u);
        ASSERT_TRUE(sb_start(d.stereo));
        std::vector<std::pair<uint16_t, uint16_t>> dma_writes;
        std::vector<uint16_t> order;  // 0: DSP byte, 1: DMA write
        for (const TraceEntry& e : m.pc.trace) {
            if (e.kind != TraceEntry::Kind::port_write) continue;
            if (is_dma_port(e.port)) dma_writes.emplace_back(e.port, e.value);
            if (e.port == 0x22C || is_dma_port(e.port)) order.push_back(is_dma_port(e.port));
        }
        // The channel is masked while it changes, and the write to 0x0C resets the byte flip-flop
        // so that the low byte is taken first. A physical address of 0x12350 would go out as 0x50,
        // 0x23 and page 0x01. The count is the length less one: 0 for the single mono byte, 1 for
        // the stereo pair. The last write unmasks the channel.
        const std::vector<std::pair<uint16_t, uint16_t>> want = {
            {0x0A, static_cast<uint16_t>(d.channel + 4)},
            {0x0C, 0},
            {0x0B, d.mode},
            {d.address_port, physical & 0xFF},
            {d.address_port, (physical >> 8) & 0xFF},
            {d.page_port, physical >> 16},
            {d.count_port, d.stereo ? 1 : 0},
            {d.count_port, 0},
            {0x0A, d.channel},
        };
        EXPECT_EQ(dma_writes, want) << "channel " << int(d.channel) << (d.stereo ? " stereo" : " mono");
        EXPECT_EQ(order, (std::vector<uint16_t>{0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0}))
            << "speaker and time constant, then the channel, then the transfer";
        EXPECT_FALSE(m.pc.dma().channels[d.channel].masked());
    }
}

// Counts the attempts of a reset handshake: each is a 1 and a 0 written to the reset port.
int reset_attempts(const std::vector<TraceEntry>& trace, uint16_t reset_port) {
    int ones = 0;
    for (const TraceEntry& e : trace) ones += e.kind == TraceEntry::Kind::port_write && e.port == reset_port && e.value == 1;
    return ones;
}

TEST(SoundBlasterDriver, AWrongAnswerToTheResetIsRetriedThreeHundredTimesThenAHundredAtTheEnd) {
    Card c;
    // A DSP that is present answers a reset with 0xAA, so 0x55 stands for something at the port
    // that is not a Sound Blaster.
    c.pc.sound_blaster().reset_answer = 0x55;
    EXPECT_FALSE(sb_start(false));
    std::vector<TraceEntry> start = c.take_trace();
    EXPECT_EQ(reset_attempts(start, 0x226), 300);
    const CardAccess a = card_access(start);
    EXPECT_EQ(a.written, (Ports{0x226})) << "nothing but the reset port";
    EXPECT_EQ(a.read, (Ports{0x22A, 0x22E})) << "the card answered every time, wrongly";
    // The DMA controller must stay unprogrammed as well: sb_start touches it only after the
    // handshake has succeeded.
    for (const TraceEntry& e : start) EXPECT_FALSE(is_dma_port(e.port) && e.kind == TraceEntry::Kind::port_write);

    sb_stop(true);
    const std::vector<TraceEntry> stop = c.take_trace();
    EXPECT_EQ(reset_attempts(stop, 0x226), 100);
    // Stereo was asked for, yet the mixer is not written, and no 0xD3 goes out either. Both
    // therefore depend on the reset being answered.
    EXPECT_EQ(card_access(stop).written, (Ports{0x226})) << "neither the speaker nor the mixer";
}

TEST(SoundBlasterDriver, ResetWaitsThreeUnitsAtTheStartAndOneAtTheEnd) {
    // A unit is 256 busy-loop iterations; the write after the wait costs its bus cycle.
    for (const bool at_start : {true, false}) {
        Card c;
        c.pc.sound_blaster().reset_answer = 0x55;
        // The cast discards sb_start's result, as both arms of the conditional must be void.
        at_start ? (void)sb_start(false) : sb_stop(false);
        const CardAccess a = card_access(c.take_trace());
        const pc::Time unit = 256 * pc::Pc::kBusyLoopIterationTime;
        const pc::Time want = (at_start ? 3 : 1) * unit + pc::Pc::kPortAccessTime;
        // Only the first attempt is measured. Its accesses are the 1, the 0 and then the status
        // read, so the entries used below need the trace to be at least this long.
        ASSERT_GE(a.trace.size(), 4u);
        EXPECT_EQ(a.trace[1].at - a.trace[0].at, want) << "from the 1 to the 0";
        EXPECT_EQ(a.trace[2].at - a.trace[1].at, want) << "from the 0 to the status read";
    }
}

TEST(SoundBlasterDriver, AMenuPortWithoutACardFailsQuietly) {
    struct Case {
        const char* name;
        bool present;
        uint16_t card_port;
    };
    for (const Case& k : {Case{"no card", false, 0x220}, Case{"the card elsewhere", true, 0x260}}) {
        Card c(0x220, k.present, k.card_port);
        EXPECT_FALSE(sb_start(true)) << k.name;
        const std::vector<TraceEntry> start = c.take_trace();
        EXPECT_EQ(reset_attempts(start, 0x226), 300) << k.name;
        EXPECT_EQ(card_access(start).written, (Ports{0x226})) << k.name;
        sb_stop(true);
        EXPECT_EQ(reset_attempts(c.take_trace(), 0x226), 100) << k.name;
        EXPECT_EQ(c.pc.sound_blaster().bytes_played, 0u);
        EXPECT_FALSE(c.pc.sound_blaster().speaker_on);
    }
}

TEST(SoundBlasterDriver, ACardThatStaysBusyIsGivenUpOnInsteadOfFreezingTheMachine) {
    Card c;
    // The reset still succeeds in this state, so the driver gets past the handshake and meets the
    // busy flag at its first command byte.
    c.pc.sound_blaster().stuck_busy = true;
    const pc::Time before = c.pc.now();
    EXPECT_FALSE(sb_start(true)) << "it answers its reset but takes no command";
    EXPECT_LT(c.pc.now() - before, pc::kSecond / 10) << "a moment, not forever";
    const CardAccess start = card_access(c.take_trace());
    EXPECT_EQ(start.written, (Ports{0x226})) << "no command went out, nor the mixer or the DMA";
    int polls = 0;
    // The command port was not written, as checked above, so each access to it is a status read. A
    // total of 0xFFFF means the driver gave up within the first byte and did not go on to poll for
    // a second.
    for (const TraceEntry& e : start.trace) polls += e.port == 0x22C;
    EXPECT_EQ(polls, 0xFFFF);

    EXPECT_FALSE(dsp_write(0xD1));
    sb_interrupt();  // returns, even inside an interrupt where no time passes
    c.take_trace();
    // Set by hand, because the failed sb_start never reached the mixer. Without it the check for 0
    // would prove nothing.
    c.pc.sound_blaster().mixer[0x0E] = 0x22;
    sb_stop(true);
    EXPECT_EQ(c.pc.sound_blaster().mixer[0x0E], 0) << "the mixer is not the DSP: it still goes back to mono";
}

// ---- playing for seconds, with the card's interrupt on its vector

TEST(SoundBlasterDriver, TheInterruptGoesOnLineSbIrqPlusEightAndBack) {
    for (const auto& [irq, vector] : {std::pair<uint8_t, uint8_t>{5, 0x0D}, {7, 0x0F}}) {
        Card c(0x220, true, 0, irq);
        const machine::FarPtr before = c.pc.ivt(vector);
        install_sb_interrupt();
        const machine::FarPtr routine = machine::interrupt_routine_address(sb_interrupt);
        EXPECT_EQ(c.pc.ivt(vector).segment, routine.segment) << int(irq);
        EXPECT_EQ(c.pc.ivt(vector).offset, routine.offset) << int(irq);
        EXPECT_EQ(saved_sb_vector.segment, before.segment);
        EXPECT_EQ(saved_sb_vector.offset, before.offset);
        // The line that was not chosen must keep the BIOS routine.
        for (const uint8_t other : {uint8_t{0x0D}, uint8_t{0x0F}}) {
            if (other != vector) {
                EXPECT_EQ(c.pc.ivt(other).offset, pc::Bios::kIrqRoutine.offset);
            }
        }
        restore_sb_interrupt();
        EXPECT_EQ(c.pc.ivt(vector).segment, before.segment);
        EXPECT_EQ(c.pc.ivt(vector).offset, before.offset);
        std::vector<std::pair<uint16_t, uint16_t>> services;
        for (const TraceEntry& e : c.pc.trace) {
            if (e.kind == TraceEntry::Kind::service) services.emplace_back(e.port, e.value);
        }
        // A service entry holds the interrupt and function in its port field, 0x2135 for int 21h
        // function 35h, and the vector in its value.
        EXPECT_EQ(services, (std::vector<std::pair<uint16_t, uint16_t>>{{0x2135, vector}, {0x2125, vector}, {0x2125, vector}}))
            << "through DOS: get, set, set back";
    }
}

void install(uint8_t irq) {
    PlayerConfig.sb_irq = irq;
    install_sb_interrupt();
    // Automatic end of interrupt, all lines enabled: as playback leaves the master 8259A.
    for (const uint8_t v : {uint8_t{0x11}, uint8_t{0x08}, uint8_t{0x04}, uint8_t{0x03}}) machine::out8(v == 0x11 ? 0x20 : 0x21, v);
}

TEST(SoundBlasterDriver, TheInterruptKeepsTheCardPlayingWithoutTouchingTheDma) {
    for (const uint8_t irq : {uint8_t{5}, uint8_t{7}}) {
        Card c(0x220, true, 0, irq);
        machine::disable_interrupts();
        ASSERT_TRUE(sb_start(false));
        install(irq);
        machine::enable_interrupts();
        // Drops the start-up accesses, whose DMA writes would otherwise fail the check below.
        c.take_trace();
        c.pc.spend(6 * pc::kSecond);  // 65536 bytes at 23256 a second end after 2.82 s
        int acknowledges = 0;
        for (const TraceEntry& e : c.pc.trace) {
            EXPECT_FALSE(is_dma_port(e.port) && e.kind == TraceEntry::Kind::port_write) << "DMA touched at " << e.at;
            if (e.port == 0x22E) {
                EXPECT_TRUE(e.in_interrupt);
                ++acknowledges;
            }
        }
        // A transfer lasts 65536 * 43 microseconds = 2.82 s, so within 6 s the card interrupts at
        // 2.82 and 5.64 s. The third would come at 8.45 s.
        EXPECT_EQ(acknowledges, 2) << "irq " << int(irq);
        const uint64_t played = c.pc.sound_blaster().bytes_played;
        EXPECT_NEAR(static_cast<double>(played), 6 * 1000000.0 / 43, 3) << "no pause at the restarts";
        EXPECT_EQ(c.pc.pic().isr(), 0);
    }
}

TEST(SoundBlasterDriver, MonoPlaysByteZeroStereoBothBytesInTurn) {
    for (const bool stereo : {false, true}) {
        Card c;
        // Samples are unsigned around 128: 0xC0 is 64 above and 0x40 is 64 below, half of full
        // scale each way, hence 16383 and -16383.
        machine::far_write8(dma_sample, 0xC0);
        machine::far_write8({dma_sample.segment, static_cast<uint16_t>(dma_sample.offset + 1)}, 0x40);
        ASSERT_TRUE(sb_start(stereo));
        c.pc.spend(pc::kSecond / 100);
        std::vector<int16_t> frames;
        // The first hundredth of a second is rendered into a sink that discards it. The sink that
        // collects is set only afterwards, so `frames` holds nothing from the start-up.
        c.pc.recorder().sink = [](const int16_t*, size_t) {};
        c.pc.recorder().advance_to(c.pc.now());
        c.pc.recorder().sink = [&frames](const int16_t* f, size_t n) { frames.insert(frames.end(), f, f + 2 * n); };
        c.pc.spend(pc::kSecond / 10);
        c.pc.recorder().advance_to(c.pc.now());
        ASSERT_GT(frames.size(), 100u);
        const int16_t left = frames[frames.size() - 2], right = frames.back();
        EXPECT_EQ(left, 16383) << (stereo ? "stereo" : "mono");
        EXPECT_EQ(right, stereo ? -16383 : 16383) << (stereo ? "stereo" : "mono");
        EXPECT_EQ(c.pc.sound_blaster().bytes_played % 2, 0u);
    }
}

}  // namespace

namespace {

// A timer routine that stands for the mixer: a new value into byte 0 at every interrupt.
uint8_t g_stored = 0;
// Successive stores differ by exactly one, wrapping from 255 to 0, which lets the test count the
// values the card skipped.
void store_next_value() { machine::far_write8(dma_sample, ++g_stored); }

TEST(SoundBlasterDriver, TheCardPlaysWhatDmaSampleHoldsAtEachFetch) {
    // 44191 stores a second against 23256 fetches: the card drops values, and each byte it
    // plays is the one stored last before its fetch.
    Card c;
    c.pc.tracing = false;
    machine::disable_interrupts();
    ASSERT_TRUE(sb_start(false));
    install(7);
    c.pc.dos().set_vector(8, c.pc.register_routine(store_next_value));
    machine::out8(0x43, 0x36);
    machine::out8(0x40, 27);
    machine::out8(0x40, 0);
    machine::enable_interrupts();
    const pc::SoundBlaster& card = c.pc.sound_blaster();
    uint64_t played = card.bytes_played;
    int checked = 0, dropped = 0;
    uint8_t last = card.left;
    // The card's fetches fall on whole microseconds from its last command, so a step of one
    // microsecond ends at each fetch: no store comes between the fetch and the look.
    for (int us = 0; us < 20000; ++us) {
        c.pc.spend(pc::kMicrosecond);
        // No fetch in this microsecond, so there is nothing to compare.
        if (card.bytes_played == played) continue;
        played = card.bytes_played;
        EXPECT_EQ(card.left, g_stored) << "fetch " << checked;
        // The cast keeps the difference right across the wrap: from 254 to 2 is 4 steps, so 3
        // values were dropped.
        dropped += static_cast<uint8_t>(card.left - last) - 1;
        last = card.left;
        ++checked;
    }
    EXPECT_NEAR(checked, 20000 / 43, 1);
    // About 1.9 stores fall between two fetches, so some 0.9 values are lost at each; half of that
    // is a wide margin.
    EXPECT_GT(dropped, checked / 2);
}

}  // namespace
