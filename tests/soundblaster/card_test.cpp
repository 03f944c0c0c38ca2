// The virtual Sound Blaster Pro through its ports: the reset handshake, the DSP's commands, its
// DMA output at the rate of the time constant, its interrupt through the 8259A, the mixer's
// stereo bit and the levels the recorder hears.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/pc/sound_blaster.h"
#include "tests/support/machine_fixture.h"

namespace {

// The tests play the part of a driver: they write the card's ports at fixed offsets from this
// base, let simulated time pass with spend, and then look at port bytes, counters, interrupt times
// or recorded sound. The reset tests write the ports directly. The later ones start from Playing,
// which resets the card and takes its answer before any command, and then sets up the DMA channel
// and starts a transfer in separate calls. Interrupt routines report through globals, which a test
// clears before it counts on them. Sound is judged through listen, or by comparing whole
// recordings.
constexpr uint16_t kBase = 0x220;

// ---- the reset handshake

struct Step {
    enum Op { write_reset, wait_us, read } op;
    uint16_t arg;    // the value written, the microseconds, or the register read
    // Compared only in a read step. A read that leaves it at -1 fails, since no byte equals -1, so
    // a forgotten expectation cannot pass unnoticed.
    int expect = -1;  // the byte the read gives
    const char* what = "";
};

struct HandshakeCase {
    const char* name;
    bool present;
    // The byte the card is told to give after a reset; with no card present it must not show up at
    // all, and reads give 0xFF.
    uint8_t answer;
    std::vector<Step> steps;
};

TEST(SoundBlasterCard, ResetHandshakeTransitions) {
    // The order of steps within a case matters, because port accesses change the card: reading 0xA
    // takes the answer, so 0xE falls from 0xFF back to 0x7F. Bit 7 has opposite senses on the two
    // status ports: set on 0xE it means a byte is waiting, set on 0xC it means the card is busy.
    const std::vector<HandshakeCase> cases = {
        {"good card", true, 0xAA,
         {{Step::read, 0xE, 0x7F, "nothing waiting at power-on"},
          {Step::write_reset, 1},
          {Step::read, 0xC, 0xFF, "busy while held in reset"},
          {Step::read, 0xE, 0x7F, "no answer while held"},
          {Step::write_reset, 0},
          {Step::read, 0xE, 0x7F, "still starting up a microsecond later"},
          {Step::read, 0xC, 0xFF, "busy while starting up"},
          {Step::wait_us, 30},
          {Step::read, 0xE, 0xFF, "the answer is waiting"},
          {Step::read, 0xC, 0x7F, "ready for a command"},
          {Step::read, 0xA, 0xAA, "the answer"},
          {Step::read, 0xE, 0x7F, "taken"},
          {Step::read, 0xA, 0xAA, "the data port repeats its last byte"}}},
        {"falling edge without a reset", true, 0xAA,
         {{Step::write_reset, 0}, {Step::wait_us, 100}, {Step::read, 0xE, 0x7F, "no reset, no answer"}}},
        {"held in reset", true, 0xAA,
         {{Step::write_reset, 1},
          {Step::wait_us, 1000},
          {Step::read, 0xE, 0x7F, "the answer comes only after the line falls"},
          {Step::write_reset, 0},
          {Step::wait_us, 100},
          {Step::read, 0xE, 0xFF}}},
        {"a new reset drops the answer", true, 0xAA,
         {{Step::write_reset, 1},
          {Step::write_reset, 0},
          {Step::wait_us, 100},
          {Step::write_reset, 1},
          {Step::read, 0xE, 0x7F},
          {Step::write_reset, 0},
          {Step::wait_us, 100},
          {Step::read, 0xA, 0xAA}}},
        {"broken card", true, 0x55,
         {{Step::write_reset, 1}, {Step::write_reset, 0}, {Step::wait_us, 100}, {Step::read, 0xE, 0xFF}, {Step::read, 0xA, 0x55}}},
        {"no card: the bus floats", false, 0xAA,
         {{Step::write_reset, 1},
          {Step::write_reset, 0},
          {Step::wait_us, 100},
          {Step::read, 0xE, 0xFF},
          {Step::read, 0xA, 0xFF},
          {Step::read, 0xC, 0xFF}}},
    };
    for (const HandshakeCase& c : cases) {
        // A fresh machine for each case, so that the power-on state is real and no answer is left
        // over from the case before.
        pc::Config config;
        config.sound_blaster = c.present;
        test::MachineFixture m(config);
        m.pc.sound_blaster().reset_answer = c.answer;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            switch (s.op) {
            case Step::write_reset: m.pc.port_out(kBase + 6, static_cast<uint8_t>(s.arg)); break;
            case Step::wait_us: m.pc.spend(s.arg * pc::kMicrosecond); break;
            case Step::read:
                EXPECT_EQ(m.pc.port_in(static_cast<uint16_t>(kBase + s.arg)), s.expect)
                    << c.name << ", step " << i << ": " << s.what;
                break;
            }
        }
    }
}

TEST(SoundBlasterCard, AnswersOnlyAtItsOwnPort) {
    pc::Config config;
    config.sb_port = 0x240;
    test::MachineFixture m(config);
    // The same handshake is tried at both bases on one machine. At 0x220 nothing answers and the
    // read floats to 0xFF; at 0x240 it gives 0xAA.
    for (const uint16_t base : {uint16_t{0x220}, uint16_t{0x240}}) {
        m.pc.port_out(base + 6, 1);
        m.pc.port_out(base + 6, 0);
        m.pc.spend(100 * pc::kMicrosecond);
        m.pc.port_in(base + 0xE);
        EXPECT_EQ(m.pc.port_in(base + 0xA), base == 0x240 ? 0xAA : 0xFF) << std::hex << base;
    }
}

TEST(SoundBlasterCard, AtPort0x270ItSharesPort0x27AWithTheSecondPrinterPort) {
    pc::Config config;
    config.sb_port = 0x270;
    // The overlap depends on this default: 0x270 + 0xA and 0x278 + 2 are both 0x27A. With the
    // printer port elsewhere the checks below would test nothing shared.
    ASSERT_EQ(config.lpt2, 0x278);
    test::MachineFixture m(config);
    m.pc.port_out(0x276, 1);
    m.pc.port_out(0x276, 0);
    m.pc.spend(100 * pc::kMicrosecond);
    EXPECT_EQ(m.pc.port_in(0x27E), 0xFF);
    EXPECT_EQ(m.pc.port_in(0x27A), 0xAA) << "a read of 0x27A is the DSP's data port";
    m.pc.port_out(0x27A, 0x05);
    EXPECT_EQ(m.pc.lpt(1).control, 0x05) << "a write of 0x27A is the printer's control register";
    m.pc.port_out(0x278, 0x33);
    EXPECT_EQ(m.pc.lpt(1).data, 0x33);
}

// ---- playing

// A card reset and ready, its DMA channel 1 cycling over one or two bytes at `at`.
struct Playing : test::MachineFixture {
    explicit Playing(uint8_t irq = 7) : test::MachineFixture(config_for(irq)) {
        pc.port_out(kBase + 6, 1);
        pc.port_out(kBase + 6, 0);
        pc.spend(100 * pc::kMicrosecond);
        EXPECT_EQ(pc.port_in(kBase + 0xA), 0xAA);
    }
    static pc::Config config_for(uint8_t irq) {
        pc::Config config;
        config.sb_irq = irq;
        return config;
    }
    void dsp(uint8_t byte) {
        while (pc.port_in(kBase + 0xC) & 0x80) {
        }
        pc.port_out(kBase + 0xC, byte);
    }
    // Channel 1 over count + 1 bytes from `at`, by default single transfers, auto-initialised,
    // stepping up.
    void cycle_dma(uint32_t at, uint8_t count, uint8_t mode = 0x59) {
        for (const auto& [port, value] : std::vector<std::pair<uint16_t, uint8_t>>{
                 {0x0A, 5}, {0x0C, 0}, {0x0B, mode}, {0x02, uint8_t(at)}, {0x02, uint8_t(at >> 8)},
                 {0x83, uint8_t(at >> 16)}, {0x03, count}, {0x03, 0}, {0x0A, 1}}) {
            pc.port_out(port, value);
        }
    }
    void start(uint8_t time_constant, uint16_t length) {
        dsp(0x40);
        dsp(time_constant);
        dsp(0x14);
        dsp(static_cast<uint8_t>(length - 1));
        dsp(static_cast<uint8_t>((length - 1) >> 8));
    }
};

std::vector<pc::Time> g_interrupts;
void count_card_interrupt() {
    g_interrupts.push_back(pc::Pc::current().now());
    // Reading this port acknowledges the interrupt; without it the card's line stays up and a
    // later end of transfer makes no new edge.
    pc::Pc::current().port_in(kBase + 0xE);
}

TEST(SoundBlasterCard, PlaysAtTheRateOfItsTimeConstantAndInterruptsAtTheEnd) {
    // 1000000 / (256 - tc) bytes a second: 23256 for 213, 8000 for 131, 44444 for 234.
    for (const uint8_t tc : {uint8_t{213}, uint8_t{131}, uint8_t{234}}) {
        for (const uint8_t irq : {uint8_t{5}, uint8_t{7}}) {
            Playing p(irq);
            g_interrupts.clear();
            p.pc.dos().set_vector(static_cast<uint8_t>(irq + 8), p.pc.register_routine(count_card_interrupt));
            p.pc.port_out(0x21, 0);
            p.cycle_dma(0x30000, 0);
            p.start(tc, 1000);
            // Taken right after the last length byte, which is what sets the transfer going, so
            // the end can be checked exactly. With 213 a byte lasts 256 - 213 = 43 us and 1000
            // bytes end 43000 us later. The slowest case, 131, needs 125 ms, well inside the
            // second spent below.
            const pc::Time started = p.pc.now();
            p.pc.spend(pc::kSecond);
            EXPECT_EQ(p.pc.sound_blaster().bytes_played, 1000u) << int(tc);
            ASSERT_EQ(g_interrupts.size(), 1u) << "one interrupt, at the end of the transfer; irq " << int(irq);
            EXPECT_EQ(g_interrupts[0], started + 1000 * (256 - tc) * pc::kMicrosecond) << int(tc);
        }
    }
}

TEST(SoundBlasterCard, AnUnacknowledgedInterruptIsNotRaisedAgain) {
    Playing p;
    p.cycle_dma(0x30000, 0);
    p.start(213, 10);
    p.pc.spend(pc::kSecond / 100);
    EXPECT_TRUE(p.pc.pic().irr() & 0x80) << "line 7 requested (masked at the DOS prompt)";
    // The processor takes the request, with its flag clear so that no routine runs, and ends
    // it; the card has not been told.
    p.pc.set_interrupt_flag(false);
    p.pc.port_out(0x21, 0x38);
    EXPECT_EQ(p.pc.pic().acknowledge(), 7);
    p.pc.port_out(0x20, 0x20);
    p.start(213, 10);
    p.pc.spend(pc::kSecond / 100);
    EXPECT_EQ(p.pc.pic().irr() & 0x80, 0) << "the line is still up: no new edge";
    p.pc.port_in(kBase + 0xE);
    p.start(213, 10);
    p.pc.spend(pc::kSecond / 100);
    EXPECT_TRUE(p.pc.pic().irr() & 0x80) << "acknowledged, the next end raises it again";
}

// The recorder's frames of the last `seconds`, averaged per side.
struct Heard {
    double left, right;
};
Heard listen(test::MachineFixture& m, double seconds) {
    m.pc.recorder().sink = [](const int16_t*, size_t) {};
    // Runs the recorder up to the present into a sink that drops everything, so that earlier sound
    // does not enter the average.
    m.pc.recorder().advance_to(m.pc.now());  // what was heard before
    std::vector<int16_t> frames;
    m.pc.recorder().sink = [&frames](const int16_t* f, size_t n) { frames.insert(frames.end(), f, f + 2 * n); };
    m.pc.spend(pc::from_seconds(seconds));
    m.pc.recorder().advance_to(m.pc.now());
    // The sink refers to the local vector and must be gone before this function returns.
    m.pc.recorder().sink = nullptr;
    // The first frame began before: it is partly what was heard then.
    double left = 0, right = 0;
    for (size_t i = 2; i < frames.size(); i += 2) {
        left += frames[i];
        right += frames[i + 1];
    }
    // Samples come in left and right pairs, and the first pair is left out: 10 samples are 5
    // frames, of which 4 are averaged. At least two frames must have been recorded, or this
    // divides by zero.
    const double n = static_cast<double>(frames.size() / 2 - 1);
    return {left / n, right / n};
}

TEST(SoundBlasterCard, MonoPlaysTheByteOnBothSidesOnlyWhileTheSpeakerIsOn) {
    Playing p;
    p.pc.memory().write8(0x30000, 0xC0);
    p.cycle_dma(0x30000, 0);
    // At 43 us a byte, 60000 bytes last about 2.6 s, so the transfer outlives all the listening
    // below and silence can only come from the speaker switch.
    p.start(213, 60000);
    p.pc.spend(pc::kSecond / 100);
    Heard h = listen(p, 0.05);
    EXPECT_EQ(h.left, 0) << "the speaker is off after a reset";
    p.dsp(0xD1);
    p.pc.spend(pc::kSecond / 100);
    h = listen(p, 0.05);
    // A byte is heard as its distance from 0x80 times 256: 0xC0 gives 64 x 256 = 16384, within the
    // tolerance of one.
    EXPECT_NEAR(h.left, 16383, 1);
    EXPECT_NEAR(h.right, 16383, 1);
    p.dsp(0xD3);
    h = listen(p, 0.05);
    EXPECT_EQ(h.left, 0);
    p.dsp(0xD1);
    h = listen(p, 0.05);
    EXPECT_NEAR(h.left, 16383, 1) << "the same byte is heard again once the speaker is back on";
}

TEST(SoundBlasterCard, StereoPlaysTheFetchedBytesAlternatelyLeftAndRight) {
    Playing p;
    p.pc.memory().write8(0x30000, 0x00);
    p.pc.memory().write8(0x30001, 0xFF);
    p.cycle_dma(0x30000, 1);
    // The first port selects a mixer register and the second reads or writes it. The selection
    // stays, which is why the later return to mono writes only the second port.
    p.pc.port_out(kBase + 4, 0x0E);
    p.pc.port_out(kBase + 5, 0x22);
    EXPECT_EQ(p.pc.port_in(kBase + 5), 0x22) << "the mixer register reads back";
    p.dsp(0xD1);
    p.start(213, 60000);
    p.pc.spend(pc::kSecond / 100);
    Heard h = listen(p, 0.05);
    EXPECT_NEAR(h.left, -32767, 1) << "byte 0, fetched first";
    EXPECT_NEAR(h.right, 32511, 1) << "byte 1";
    p.pc.port_out(kBase + 5, 0x00);
    p.pc.spend(pc::kSecond / 100);
    h = listen(p, 0.05);
    // Both sides now average the two bytes alike, near (-32768 + 32512) / 2 = -128, instead of
    // holding one extreme each.
    EXPECT_NEAR(h.left, h.right, 1) << "back in mono both sides play every byte";
}

TEST(SoundBlasterCard, ResetStopsTheTransferAndSilencesButKeepsTheMixer) {
    Playing p;
    p.pc.memory().write8(0x30000, 0xC0);
    p.cycle_dma(0x30000, 0);
    p.pc.port_out(kBase + 4, 0x0E);
    p.pc.port_out(kBase + 5, 0x22);
    p.dsp(0xD1);
    p.start(213, 60000);
    p.pc.spend(pc::kSecond / 10);
    p.pc.port_out(kBase + 6, 1);
    p.pc.port_out(kBase + 6, 0);
    // Read straight after the reset, in mid-transfer: if the card went on fetching, the count
    // would grow during the 0.1 s of listening.
    const uint64_t played = p.pc.sound_blaster().bytes_played;
    const Heard h = listen(p, 0.1);
    EXPECT_EQ(p.pc.sound_blaster().bytes_played, played);
    EXPECT_EQ(h.left, 0);
    EXPECT_FALSE(p.pc.sound_blaster().speaker_on);
    EXPECT_EQ(p.pc.sound_blaster().mixer[0x0E], 0x22);
}

TEST(SoundBlasterCard, AMaskedChannelHoldsTheCardBack) {
    Playing p;
    p.cycle_dma(0x30000, 0);
    p.pc.port_out(0x0A, 5);
    p.start(213, 100);
    p.pc.spend(pc::kSecond / 10);
    // 100 bytes would take 4.3 ms, so after 100 ms a count of zero shows that the card is waiting
    // for the channel and is not merely slow.
    EXPECT_EQ(p.pc.sound_blaster().bytes_played, 0u);
    p.pc.port_out(0x0A, 1);
    p.pc.spend(pc::kSecond / 10);
    EXPECT_EQ(p.pc.sound_blaster().bytes_played, 100u) << "the transfer goes on once the channel serves it";
}

// ---- among the timer's edges

// A timer routine that stands for the intro's mixer: new bytes into the card's DMA bytes at
// every edge, the two it cycles over and the few after them and the two before, for the
// longer cycles, the one that steps down and the one that wraps inside its page.
uint8_t g_value = 0;
void store_next_values() {
    pc::Memory& memory = pc::Pc::current().memory();
    ++g_value;
    for (uint32_t i = 0; i < 6; ++i) {
        const auto value = static_cast<uint8_t>(g_value * (2 * i + 1) + 0x40 * i);
        memory.write8(0x30000 + i, value);
        memory.write8(0x20000 + i, static_cast<uint8_t>(~value));
    }
    memory.write8(0x2FFFF, static_cast<uint8_t>(0xFF - g_value));
    memory.write8(0x2FFFE, static_cast<uint8_t>(0x80 + g_value));
}
// The card's interrupt routine: acknowledges the end and starts the next short transfer.
int g_restarts = 0;
void restart_card() {
    pc::Pc& pc = pc::Pc::current();
    g_interrupts.push_back(pc.now());
    pc.port_in(kBase + 0xE);
    if (++g_restarts > 5) return;
    for (const uint8_t byte : {uint8_t{0x14}, uint8_t{99}, uint8_t{0}}) {
        while (pc.port_in(kBase + 0xC) & 0x80) {
        }
        pc.port_out(kBase + 0xC, byte);
    }
}

// What the card played while `routine` served the timer's edges at `divisor` and the card
// played 100-byte transfers at `time_constant`, restarted five times: with `hooked`, a hook
// after every interrupt makes the machine take them one event at a time.
// The card's channel is set up by `dma` (its count and mode; by default one byte in mono and
// two in stereo, auto-initialised). What the routine read from the DMA controller is kept, and
// the channel's registers as the time ends.
struct HeardAmongEdges {
    std::vector<int16_t> frames;
    std::vector<pc::Time> interrupts;
    uint64_t played;
    std::vector<int> dma_reads;
    std::vector<int> dma_registers;
    bool operator==(const HeardAmongEdges&) const = default;
};
struct DmaSetUp {
    int count = -1;  // -1: one byte in mono, two in stereo
    uint8_t mode = 0x59;
    uint32_t at = 0x30000;
};
std::vector<int> g_dma_reads;
HeardAmongEdges play_among_edges(void (*routine)(), uint8_t divisor, uint8_t time_constant, bool stereo, bool hooked,
                                 const uint32_t* watched = nullptr, DmaSetUp dma = {}) {
    HeardAmongEdges heard;
    Playing p;
    p.pc.tracing = false;
    if (hooked) p.pc.host().timer_interrupt_served = [] {};
    g_value = 0;
    g_restarts = 0;
    g_interrupts.clear();
    g_dma_reads.clear();
    if (watched) p.pc.watch_count(watched, [] {});
    p.pc.dos().set_vector(8, p.pc.register_routine(routine));
    p.pc.dos().set_vector(7 + 8, p.pc.register_routine(restart_card));
    p.pc.set_interrupt_flag(false);
    test::program_timer(p.pc, divisor);
    // Automatic end of interrupt, as while the intro plays; lines 0 and 7 open.
    test::init_controller_auto_eoi(p.pc);
    p.pc.port_out(0x21, 0x7E);
    p.cycle_dma(dma.at, static_cast<uint8_t>(dma.count >= 0 ? dma.count : stereo ? 1 : 0), dma.mode);
    p.pc.port_out(kBase + 4, 0x0E);
    p.pc.port_out(kBase + 5, stereo ? 0x22 : 0x00);
    p.dsp(0xD1);
    p.pc.recorder().sink = [&heard](const int16_t* f, size_t n) { heard.frames.insert(heard.frames.end(), f, f + 2 * n); };
    p.start(time_constant, 100);
    p.pc.set_interrupt_flag(true);
    p.pc.spend(pc::kSecond / 20);
    p.pc.recorder().advance_to(p.pc.now());
    p.pc.recorder().sink = nullptr;
    p.pc.watch_count(nullptr, nullptr);
    heard.interrupts = g_interrupts;
    heard.played = p.pc.sound_blaster().bytes_played;
    heard.dma_reads = g_dma_reads;
    const pc::DmaChannel& channel = p.pc.dma().channels[1];
    heard.dma_registers = {channel.address, channel.count, channel.terminal_count, channel.masked()};
    return heard;
}

TEST(SoundBlasterCard, AmongTheTimersEdgesItFetchesAsEdgeByEdge) {
    // The machine takes a run of timer edges served by the intro's routine at once, and the
    // card's fetches between them with it; with a hook after every interrupt it takes them
    // one event at a time. Both hear the same bytes at the same moments and interrupt at the
    // same ends of transfer, in mono and stereo, the timer faster than the card and slower, and
    // both near 44.1 kHz (the divisor 27 against the time constant 233), where a fetch falls
    // between nearly every two edges.
    for (const bool stereo : {false, true}) {
        for (const auto& [divisor, time_constant] : {std::pair<uint8_t, uint8_t>{27, 213}, {120, 213}, {27, 233}}) {
            const HeardAmongEdges at_once = play_among_edges(store_next_values, divisor, time_constant, stereo, false);
            const HeardAmongEdges edge_by_edge = play_among_edges(store_next_values, divisor, time_constant, stereo, true);
            const char* what = stereo ? "stereo" : "mono";
            const std::string at = std::string(what) + ", divisor " + std::to_string(divisor) + ", time constant " +
                                   std::to_string(time_constant);
            EXPECT_EQ(at_once.played, 600u) << at;
            EXPECT_EQ(at_once.interrupts.size(), 6u) << at;
            EXPECT_TRUE(at_once == edge_by_edge) << at << ": at once and edge by edge";
        }
    }
}

// Routines that end a run of edges now and then on their own: by a write to the card, which
// moves its fetch in the schedule, and by moving a count that a watcher follows.
int g_edges = 0;
uint32_t g_count = 0;
void store_and_write_the_card() {
    store_next_values();
    if (++g_edges % 5 == 0) pc::Pc::current().port_out(kBase + 4, 0x0E);
}
void store_and_move_the_count() {
    store_next_values();
    if (++g_edges % 3 == 0) ++g_count;
}

TEST(SoundBlasterCard, ARunThatEndsInItsRoutineLeavesTheFetchesAsEdgeByEdge) {
    // While a run takes the card's fetches its entry in the schedule stands past the run; a
    // run that ends after any routine gives it back, so the fetches after it come at their
    // moments, as the whole event path takes them.
    const struct {
        const char* name;
        void (*routine)();
    } cases[] = {{"a write to the card", store_and_write_the_card}, {"a watched count moved", store_and_move_the_count}};
    for (const auto& c : cases) {
        for (const bool stereo : {false, true}) {
            HeardAmongEdges heard[2];
            for (const bool hooked : {false, true}) {
                g_edges = 0;
                g_count = 0;
                heard[hooked] = play_among_edges(c.routine, 27, 233, stereo, hooked, &g_count);
            }
            const std::string at = std::string(c.name) + (stereo ? ", stereo" : ", mono");
            EXPECT_EQ(heard[0].played, 600u) << at;
            EXPECT_TRUE(heard[0] == heard[1]) << at << ": at once and edge by edge";
        }
    }
}

// Routines that reach the DMA controller from inside a run, whose fetches the card takes from
// its channel's lent cycle where the channel has one: they read the registers as the fetches
// left them, a status read clears the ends of count they reached, and a new address or a mask
// holds from the next fetch on. Channels set up otherwise lend nothing and are stepped by
// their registers, in a run as edge by edge.
void store_and_read_the_registers() {
    store_next_values();
    if (++g_edges % 3 != 0) return;
    pc::Pc& pc = pc::Pc::current();
    pc.port_out(0x0C, 0);
    int registers = 0;
    for (const uint16_t port : {0x02, 0x02, 0x03, 0x03}) registers = registers << 8 | pc.port_in(port);
    g_dma_reads.push_back(registers);
}
void store_and_read_the_status() {
    store_next_values();
    if (++g_edges % 4 == 0) g_dma_reads.push_back(pc::Pc::current().port_in(0x08));
}
void store_and_move_the_block() {
    store_next_values();
    if (++g_edges % 40 != 0) return;
    pc::Pc& pc = pc::Pc::current();
    const uint8_t low = g_edges / 40 % 2 == 0 ? 0x00 : 0x03;
    for (const auto& [port, value] : std::vector<std::pair<uint16_t, uint8_t>>{{0x0A, 5}, {0x0C, 0}, {0x02, low}, {0x02, 0x00}, {0x0A, 1}}) {
        pc.port_out(port, value);
    }
}
void store_and_mask_now_and_then() {
    store_next_values();
    if (++g_edges % 30 == 0) pc::Pc::current().port_out(0x0A, g_edges / 30 % 2 == 0 ? 1 : 5);
}

TEST(SoundBlasterCard, ARoutineThatReachesTheDmaControllerInARunFindsItAsEdgeByEdge) {
    const struct {
        const char* name;
        void (*routine)();
        DmaSetUp dma;
        bool reads;
    } cases[] = {
        {"reads the address and the count of a five-byte cycle", store_and_read_the_registers, {4}, true},
        {"reads the status of a one-byte cycle", store_and_read_the_status, {0}, true},
        {"moves its block", store_and_move_the_block, {1}, false},
        {"masks the channel now and then", store_and_mask_now_and_then, {}, false},
        {"a cycle that steps down", store_and_read_the_registers, {4, 0x79}, true},
        {"a cycle that wraps inside its page", store_and_read_the_registers, {4, 0x59, 0x2FFFE}, true},
        {"a channel that is not auto-initialised", store_and_read_the_status, {4, 0x49}, true},
    };
    for (const auto& c : cases) {
        for (const bool stereo : {false, true}) {
            HeardAmongEdges heard[2];
            for (const bool hooked : {false, true}) {
                g_edges = 0;
                heard[hooked] = play_among_edges(c.routine, 27, 233, stereo, hooked, nullptr, c.dma);
            }
            const std::string at = std::string(c.name) + (stereo ? ", stereo" : ", mono");
            const std::vector<int16_t>& frames = heard[0].frames;
            ASSERT_FALSE(frames.empty()) << at;
            EXPECT_NE(*std::min_element(frames.begin(), frames.end()), *std::max_element(frames.begin(), frames.end())) << at;
            if (c.reads) {
                EXPECT_GT(heard[0].dma_reads.size(), 100u) << at;
            }
            EXPECT_TRUE(heard[0] == heard[1]) << at << ": at once and edge by edge";
        }
    }
}

}  // namespace
