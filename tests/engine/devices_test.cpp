// The sound devices of the virtual PC: the DAC boxes on the parallel ports, the speaker on
// PIT channel 2, and the levels they hand to the recorder.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/pc/pc.h"
#include "tests/support/machine_fixture.h"

namespace {

struct Frames {
    std::vector<int16_t> left, right;
};

void capture(pc::Pc& machine, Frames& frames) {
    machine.recorder().sink = [&frames](const int16_t* f, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            frames.left.push_back(f[2 * i]);
            frames.right.push_back(f[2 * i + 1]);
        }
    };
}

TEST(ParallelPortDac, DataLinesPlayOnBothSidesUntilTheStrobeMoves) {
    test::MachineFixture m;
    pc::ParallelPort& lpt1 = m.pc.lpt(0);
    m.pc.port_out(0x378, 0xC0);
    EXPECT_FALSE(lpt1.stereo);
    EXPECT_EQ(m.pc.port_in(0x378), 0xC0);
    Frames frames;
    capture(m.pc, frames);
    m.pc.spend(pc::kSecond / 100);
    ASSERT_FALSE(frames.left.empty());
    EXPECT_EQ(frames.left.back(), 64 * pc::ParallelPort::kLevelPerStep);
    EXPECT_EQ(frames.right.back(), 64 * pc::ParallelPort::kLevelPerStep);
}

TEST(ParallelPortDac, StrobeLatchesEachSide) {
    struct Step {
        uint16_t port;
        uint8_t value;
        uint8_t first, second;
    };
    const Step steps[] = {
        {0x278, 0x10, 0x80, 0x80}, {0x27A, 0x05, 0x10, 0x80}, {0x278, 0x20, 0x10, 0x80},
        {0x27A, 0x04, 0x10, 0x20}, {0x278, 0x30, 0x10, 0x20}, {0x27A, 0x05, 0x30, 0x20},
    };
    test::MachineFixture m;
    const pc::ParallelPort& lpt2 = m.pc.lpt(1);
    for (const Step& s : steps) {
        m.pc.port_out(s.port, s.value);
        EXPECT_EQ(lpt2.first_side, s.first) << s.port << " " << int(s.value);
        EXPECT_EQ(lpt2.second_side, s.second) << s.port << " " << int(s.value);
    }
    EXPECT_TRUE(lpt2.stereo);
    EXPECT_FALSE(m.pc.lpt(0).stereo);
}

// Runs of port writes, each run on a machine of its own, and what is heard after each write.
struct DacWrite {
    uint16_t port;
    uint8_t value;
    int left_steps, right_steps;  // in DAC steps from the centre
};
void expect_heard_after_each(const std::vector<std::vector<DacWrite>>& runs) {
    for (size_t r = 0; r < runs.size(); ++r) {
        test::MachineFixture m;
        Frames frames;
        capture(m.pc, frames);
        for (const DacWrite& w : runs[r]) {
            m.pc.port_out(w.port, w.value);
            m.pc.spend(pc::kSecond / 100);
            ASSERT_FALSE(frames.left.empty());
            EXPECT_EQ(frames.left.back(), w.left_steps * pc::ParallelPort::kLevelPerStep) << "run " << r << " " << int(w.value);
            EXPECT_EQ(frames.right.back(), w.right_steps * pc::ParallelPort::kLevelPerStep) << "run " << r << " " << int(w.value);
        }
    }
}

// Two boxes are two speakers: the first port's on the left, the second's on the right, from the
// moment both are in use. A box alone is heard in the middle, on either port.
TEST(ParallelPortDac, TwoBoxesInUseAreLeftAndRight) {
    const std::vector<std::vector<DacWrite>> runs = {
        {{0x378, 0xC0, 64, 64}, {0x378, 0x40, -64, -64}},                    // LPT1 alone (device 1)
        {{0x278, 0x10, -112, -112}, {0x278, 0xA0, 32, 32}},                  // LPT2 alone (device 2)
        {{0x378, 0xC0, 64, 64}, {0x278, 0x10, 64, -112}, {0x378, 0x90, 16, -112}, {0x278, 0xF0, 16, 112}},
        {{0x278, 0x10, -112, -112}, {0x378, 0xC0, 64, -112}},                // LPT2 first: still left and right
        // LPT2's first byte the one it holds from power-on: it pairs the boxes all the same;
        // bytes written again move nothing.
        {{0x378, 0xC0, 64, 64}, {0x278, 0x80, 64, 0}, {0x278, 0x80, 64, 0}, {0x378, 0xC0, 64, 0}, {0x378, 0x40, -64, 0}},
    };
    expect_heard_after_each(runs);
}

// The stereo DAC is heard through its latches: each strobe moves its own side, the first one
// raised both (the second side as it was at power-on). A latch that takes the byte it holds
// moves nothing, nor do data lines written between the latches.
TEST(ParallelPortDac, EachLatchIsHeardOnItsSide) {
    const std::vector<std::vector<DacWrite>> runs = {
        {{0x378, 0x10, -112, -112}, {0x37A, 0x05, -112, 0}, {0x378, 0x30, -112, 0}, {0x37A, 0x04, -112, -80},
         {0x37A, 0x04, -112, -80}, {0x37A, 0x05, -80, -80}, {0x378, 0x90, -80, -80}, {0x37A, 0x05, 16, -80},
         {0x37A, 0x04, 16, 16}, {0x378, 0x90, 16, 16}, {0x37A, 0x05, 16, 16}},
        // The first strobe raised with the power-on byte on the lines, before they were written.
        {{0x37A, 0x05, 0, 0}, {0x378, 0xA0, 0, 0}, {0x37A, 0x04, 0, 32}, {0x37A, 0x05, 32, 32}, {0x378, 0x80, 32, 32},
         {0x37A, 0x04, 32, 0}},
    };
    expect_heard_after_each(runs);
}

TEST(ParallelPortDac, AnAbsentPortDecodesNothing) {
    pc::Config config;
    config.lpt2 = 0;
    test::MachineFixture m(config);
    m.pc.port_out(0x278, 0x10);
    m.pc.port_out(0, 0x10);
    EXPECT_EQ(m.pc.lpt(1).data, 0x80);
    EXPECT_EQ(m.pc.port_in(0x278), 0xFF);
}

TEST(Speaker, EachSampleIsOnePulseOfChannelTwo) {
    test::MachineFixture m;
    const pc::Speaker& speaker = m.pc.speaker();
    m.pc.port_out(0x43, 0xB0);
    m.pc.port_out(0x42, 0);
    m.pc.port_out(0x42, 0);
    EXPECT_EQ(speaker.level, 0) << "silent while port 0x61 does not pass the output on";
    m.pc.port_out(0x61, 0x03);
    EXPECT_EQ(speaker.level, -pc::Speaker::kAmplitude) << "the 65536 count has not run out";
    m.pc.port_out(0x43, 0x90);
    m.pc.port_out(0x42, 40);
    const pc::Time loaded = m.pc.now();
    EXPECT_EQ(speaker.level, -pc::Speaker::kAmplitude);
    EXPECT_EQ(speaker.rises_at, loaded + 40 * pc::kPitClock);
    m.pc.spend(50 * pc::kPitClock);
    m.pc.port_out(0x43, 0x90);
    EXPECT_EQ(speaker.level, -pc::Speaker::kAmplitude) << "the control word sets the output low again";
    m.pc.port_out(0x61, 0x00);
    EXPECT_EQ(speaker.level, 0);
}

// One pulse per 75 clocks, low for 15 of them: the cone averages to 60 high, 15 low. At every
// frame rate the frames are the exact means of the levels: over a stretch of whole frames
// their mean is the pulses' to within the truncation of each frame's mean and the part of a
// period at the stretch's two ends. A DAC box's byte held gives its level in every frame.
TEST(Speaker, PulseWidthSetsTheRecordedLevelAtEveryFrameRate) {
    for (const uint32_t rate_hz : {48000u, 44100u, 96000u}) {
        pc::Config config;
        config.audio_rate_hz = rate_hz;
        test::MachineFixture m(config);
        m.pc.tracing = false;
        Frames frames;
        capture(m.pc, frames);
        m.pc.port_out(0x61, 0x03);
        const pc::Time start = m.pc.now();
        for (int i = 0; i < 48000; ++i) {
            const pc::Time sample = start + static_cast<pc::Time>(i) * 75 * pc::kPitClock;
            m.pc.spend(sample - m.pc.now());
            m.pc.port_out(0x43, 0x90);
            m.pc.port_out(0x42, 15);
        }
        const size_t first = rate_hz / 40;
        ASSERT_GT(frames.left.size(), first + rate_hz);
        int64_t sum = 0;
        for (size_t i = first; i < first + rate_hz; ++i) sum += frames.left[i];
        const double mean = double(sum) / rate_hz;
        // The first port write of each sample lowers the output one access time before the
        // count starts: low for 15 clocks plus one microsecond.
        const double low_clocks = 15 + pc::kPitHz / 1e6;
        EXPECT_NEAR(mean, pc::Speaker::kAmplitude * (75 - 2 * low_clocks) / 75, 1.0) << rate_hz << " Hz";

        m.pc.port_out(0x61, 0x00);
        m.pc.port_out(0x378, 0x31);
        m.pc.recorder().advance_to(m.pc.now());
        const size_t held_from = frames.left.size() + 1;
        m.pc.spend(pc::kSecond / 50);
        m.pc.recorder().advance_to(m.pc.now());
        ASSERT_GT(frames.left.size(), held_from + rate_hz / 100);
        for (size_t i = held_from; i < frames.left.size(); ++i) {
            ASSERT_EQ(frames.left[i], (0x31 - 128) * pc::ParallelPort::kLevelPerStep) << rate_hz << " Hz, frame " << i;
        }
    }
}

// The speaker's pulse written from an interrupt routine takes the timer's direct path
// (Pc::speaker_pulse_out, for a control word and its count), a traced machine the bus: both
// must leave the timer, the speaker and the recorded sound alike. Each timer interrupt makes
// one group of writes: plain pulses, a count reloaded while it runs and after it ran out, one
// longer than the period cut short, the other modes and ways of writing the count, a latch
// command, channel 0 programmed again, port 0x61 switched while a count runs, and port 0x61
// or a latch command between a control word and its count.
struct PulseWrite {
    uint16_t port;
    uint8_t value;
};
const std::vector<std::vector<PulseWrite>> kPulseScript = {
    {{0x61, 0x03}, {0x43, 0x90}, {0x42, 40}},
    {{0x43, 0x90}, {0x42, 20}},
    {{0x42, 30}},
    {{0x42, 10}},
    {},
    {{0x42, 20}},
    {{0x43, 0x90}, {0x42, 200}},
    {{0x43, 0x90}, {0x42, 30}},
    {{0x43, 0xB6}, {0x42, 40}},
    {{0x42, 0}},
    {{0x43, 0x90}, {0x42, 50}, {0x43, 0x80}},
    {{0x43, 0x96}, {0x42, 25}},
    {{0x43, 0xA0}, {0x42, 0}},
    {{0x43, 0x90}, {0x42, 60}},
    {{0x61, 0x01}},
    {{0x61, 0x03}},
    {{0x43, 0x9E}, {0x42, 9}, {0x43, 0x92}, {0x42, 9}},
    {{0x43, 0xB0}, {0x42, 50}, {0x42, 0}},
    {{0x43, 0x90}, {0x42, 45}, {0x61, 0x00}},
    {{0x61, 0x02}, {0x43, 0x34}, {0x40, 75}, {0x40, 0}},
    {{0x43, 0x90}, {0x42, 30}},
    {{0x43, 0x90}, {0x42, 35}, {0x61, 0x03}},
    {{0x43, 0x90}, {0x42, 40}},
    {{0x43, 0x90}, {0x61, 0x03}, {0x42, 25}},
    {{0x43, 0x90}, {0x43, 0x80}, {0x42, 30}},
    {{0x43, 0x90}, {0x61, 0x01}, {0x42, 20}, {0x61, 0x03}},
    {{0x43, 0x90}, {0x42, 20}, {0x42, 35}},
    {{0x43, 0x90}, {0x42, 40}},
};

struct PulseState {
    int32_t level;
    pc::Time rises_at;
    uint8_t mode, access;
    bool high_byte_next, counting;
    uint32_t count;
    pc::Time loaded_at;
    bool operator==(const PulseState&) const = default;
};
size_t g_pulse_step = 0;
std::vector<PulseState> g_pulse_states;
// Before and after each write, port 0x61 written again as it is: the speaker then hears what
// is due by then and takes its output from channel 2's state afresh (Speaker::update), instead
// of from what the write told it.
bool g_rederive = false;

void play_pulse_step() {
    pc::Pc& pc = pc::Pc::current();
    if (g_pulse_step < kPulseScript.size()) {
        const std::vector<PulseWrite>& writes = kPulseScript[g_pulse_step];
        for (size_t i = 0; i < writes.size(); ++i) {
            const PulseWrite& w = writes[i];
            if (g_rederive) pc.port_out(0x61, pc.port_b());
            if (w.port == 0x43 && i + 1 < writes.size() && writes[i + 1].port == 0x42) {
                // A control word and the count after it, as the speaker's route writes them.
                pc.speaker_pulse_out(w.value, writes[++i].value);
            } else {
                pc.port_out(w.port, w.value);
            }
            if (g_rederive) pc.port_out(0x61, pc.port_b());
        }
        ++g_pulse_step;
    }
    const pc::PitChannel& c = pc.pit().channels[2];
    g_pulse_states.push_back({pc.speaker().level, pc.speaker().rises_at, c.mode, c.access, c.high_byte_next,
                              c.counting, c.count, c.loaded_at});
    pc.port_out(0x20, 0x20);
}

TEST(Speaker, PulseWrittenInARoutineIsThePulseWrittenThroughTheBus) {
    const auto run = [](bool traced, bool rederive = false) {
        test::MachineFixture m;
        Frames frames;
        capture(m.pc, frames);
        g_pulse_step = 0;
        g_pulse_states.clear();
        g_rederive = rederive;
        m.pc.dos().set_vector(8, m.pc.register_routine(play_pulse_step));
        test::program_timer(m.pc, 75);
        m.pc.port_out(0x21, 0);
        m.pc.tracing = traced;
        m.pc.spend(pc::kSecond / 100);
        m.pc.recorder().advance_to(m.pc.now());
        EXPECT_EQ(g_pulse_step, kPulseScript.size());
        return std::make_pair(frames.left, g_pulse_states);
    };
    const auto bus = run(true);
    const auto direct = run(false);
    EXPECT_EQ(direct.second, bus.second);
    EXPECT_EQ(direct.first, bus.first);
    // What each write tells the speaker (the control word a pulse, the count after it only its
    // rise) is what the speaker makes of channel 2 after it.
    const auto rederived = run(false, true);
    EXPECT_EQ(direct.second, rederived.second);
    EXPECT_EQ(direct.first, rederived.first);
    ASSERT_GT(bus.first.size(), 400u);
    EXPECT_NE(*std::min_element(bus.first.begin(), bus.first.end()), *std::max_element(bus.first.begin(), bus.first.end()));
}

// The DAC routes' writes from a timer routine: the data lines and the stereo DAC's strobe
// (device 7 and 8's four writes a sample) and the two boxes of a pair (device 5's two). The
// machine takes them straight to the ports in a run of timer edges; with the per-interrupt
// hook it takes the edges one at a time, and traced it writes through the bus. All three must
// record the same sound, from the first writes that decide how each box is heard on.
uint8_t g_dac_value = 0;
// The printer ports as the intro finds them, in the BIOS's words, so that the writes are to
// ports the compiler does not know, as the intro's are.
uint16_t lpt_port(uint16_t index) { return machine::far_read16({0x40, static_cast<uint16_t>(0x08 + 2 * index)}); }
void play_stereo_dac() {
    g_dac_value = static_cast<uint8_t>(g_dac_value * 5 + 17);
    const uint16_t port = lpt_port(0);
    machine::out8(port, g_dac_value);
    machine::out8(static_cast<uint16_t>(port + 2), 0x05);
    machine::out8(port, static_cast<uint8_t>(~g_dac_value));
    machine::out8(static_cast<uint16_t>(port + 2), 0x04);
}
// The stereo DAC's writes with the values the other way round: strobes the compiler cannot
// know (a control bit the box ignores varies with the sample) and a data byte it knows. The
// machine may take a constant and a varying value to a port by different ways.
void play_stereo_dac_other_values() {
    g_dac_value = static_cast<uint8_t>(g_dac_value * 5 + 17);
    const uint16_t port = lpt_port(0);
    const uint8_t strobe_set = static_cast<uint8_t>(0x05 | (g_dac_value & 0x08));
    machine::out8(port, g_dac_value);
    machine::out8(static_cast<uint16_t>(port + 2), strobe_set);
    machine::out8(port, 0x40);
    machine::out8(static_cast<uint16_t>(port + 2), static_cast<uint8_t>(strobe_set & ~0x01));
}
void play_two_boxes() {
    g_dac_value = static_cast<uint8_t>(g_dac_value * 5 + 17);
    machine::out8(lpt_port(0), g_dac_value);
    machine::out8(lpt_port(1), static_cast<uint8_t>(g_dac_value ^ 0x5A));
}

enum class Path { run, edge_by_edge, bus };
// The frames, left and right, of a fiftieth of a second with `routine` on the timer's every 27
// clocks, taken on `path`; `port_b` is written to port 0x61 first.
std::vector<int16_t> heard_from(void (*routine)(), Path path, uint8_t port_b = 0) {
    test::MachineFixture m;
    Frames frames;
    capture(m.pc, frames);
    g_dac_value = 0;
    m.pc.port_out(0x61, port_b);
    m.pc.tracing = path == Path::bus;
    if (path == Path::edge_by_edge) m.pc.host().timer_interrupt_served = [] {};
    m.pc.dos().set_vector(8, m.pc.register_routine(routine));
    m.pc.set_interrupt_flag(false);
    test::program_timer(m.pc, 27);
    test::init_controller_auto_eoi(m.pc);
    m.pc.set_interrupt_flag(true);
    m.pc.spend(pc::kSecond / 50);
    m.pc.recorder().advance_to(m.pc.now());
    std::vector<int16_t> heard;
    for (size_t i = 0; i < frames.left.size(); ++i) {
        heard.push_back(frames.left[i]);
        heard.push_back(frames.right[i]);
    }
    return heard;
}

TEST(ParallelPortDac, WritesOfARoutineSoundTheSameInARunEdgeByEdgeAndThroughTheBus) {
    const struct {
        void (*routine)();
        const char* what;
    } cases[] = {
        {play_stereo_dac, "the stereo DAC"},
        {play_stereo_dac_other_values, "the stereo DAC, strobes varying and a constant byte"},
        {play_two_boxes, "two boxes"},
    };
    for (const auto& [routine, what] : cases) {
        std::vector<int16_t> heard[3];
        for (const Path path : {Path::run, Path::edge_by_edge, Path::bus}) heard[static_cast<int>(path)] = heard_from(routine, path);
        ASSERT_GT(heard[0].size(), 1000u) << what;
        EXPECT_NE(*std::min_element(heard[0].begin(), heard[0].end()), *std::max_element(heard[0].begin(), heard[0].end()))
            << what;
        EXPECT_EQ(heard[0], heard[1]) << what << ": in a run and edge by edge";
        EXPECT_EQ(heard[0], heard[2]) << what << ": straight to the ports and through the bus";
    }
}

// The speaker route's two writes a sample, a control word for channel 2 and a count of one
// byte, as the intro makes them: in a run of timer edges, edge by edge and through the bus
// alike. Counts of 27 clocks or more (and 0, which is 65536) are cut short by the next sample's
// control word; the others are pulses.
void play_speaker_pulse() {
    g_dac_value = static_cast<uint8_t>(g_dac_value * 5 + 17);
    machine::out8(0x43, 0x90);
    machine::out8(0x42, static_cast<uint8_t>(g_dac_value % 40));
}

TEST(Speaker, PulsesOfARoutineSoundTheSameInARunEdgeByEdgeAndThroughTheBus) {
    const std::vector<int16_t> run = heard_from(play_speaker_pulse, Path::run, 0x03);
    ASSERT_GT(run.size(), 1000u);
    EXPECT_NE(*std::min_element(run.begin(), run.end()), *std::max_element(run.begin(), run.end()));
    EXPECT_EQ(run, heard_from(play_speaker_pulse, Path::edge_by_edge, 0x03)) << "in a run and edge by edge";
    EXPECT_EQ(run, heard_from(play_speaker_pulse, Path::bus, 0x03)) << "straight to the timer and through the bus";
}

}  // namespace
