// The virtual PC where a fault would hide: the bus and the schedule of events, the interrupt
// controller, the timer rate, the DAC, the retrace, the DOS arena and the confinement of DOS
// file names.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/pc/bus.h"
#include "platform/pc/events.h"
#include "platform/pc/hand_back.h"
#include "platform/pc/recorder.h"

#include "platform/pc/pc.h"
#include "src/machine/machine.h"
#include "tests/support/machine_fixture.h"

namespace {

using pc::Pic;

// ---- bus and schedule

struct Latch final : pc::Chip {
    explicit Latch(uint8_t answer) : answer(answer) {}
    uint8_t read(uint16_t) override { return answer; }
    void write(uint16_t port, uint8_t value) override { written.emplace_back(port, value); }
    uint8_t answer;
    std::vector<std::pair<uint16_t, uint8_t>> written;
};

TEST(Bus, EachPortReachesTheFirstChipThatAnswersIt) {
    pc::Bus bus;
    Latch first(0x11), second(0x22);
    bus.answer(0x300, 0x303, first, pc::Bus::Access::both);
    bus.answer(0x302, second, pc::Bus::Access::both);   // first keeps 0x302
    bus.answer(0x304, second, pc::Bus::Access::reads);  // reads only
    EXPECT_EQ(bus.read(0x300), 0x11);
    EXPECT_EQ(bus.read(0x302), 0x11);
    EXPECT_EQ(bus.read(0x304), 0x22);
    EXPECT_EQ(bus.read(0x305), 0xFF) << "an undriven port";
    bus.write(0x303, 7);
    bus.write(0x304, 8);  // nobody takes it
    EXPECT_EQ(first.written, (std::vector<std::pair<uint16_t, uint8_t>>{{0x303, 7}}));
    EXPECT_TRUE(second.written.empty());
    EXPECT_EQ(bus.writer(0x303), &first);
    EXPECT_EQ(bus.writer(0x304), nullptr);
}

// A source that notes when it was taken and moves on by its period.
struct Ticker final : pc::EventSource {
    Ticker(pc::Events& events, std::string& log, char name, pc::Time first, pc::Time period)
        : events(events), log(log), name(name), period(period), slot(events.add(*this)) {
        events.set(slot, first);
    }
    void take_event() override {
        log += name;
        events.set(slot, events.due(slot) + period);
    }
    pc::Events& events;
    std::string& log;
    char name;
    pc::Time period;
    int slot;
};

TEST(Events, TakenInTimeOrderAndAtATieInTheOrderAdded) {
    pc::Events events;
    std::string log;
    Ticker a(events, log, 'a', 3, 3), b(events, log, 'b', 2, 2), c(events, log, 'c', 5, 100);
    std::vector<std::string> at;
    for (pc::Time now = 0; now <= 6; ++now) {
        log.clear();
        while (events.next() <= now) events.take_due(now);
        at.push_back(log);
    }
    // b at 2, 4, 6; a at 3, 6; c at 5: at 6, a was added before b.
    EXPECT_EQ(at, (std::vector<std::string>{"", "", "b", "a", "b", "c", "ab"}));
    EXPECT_EQ(events.next(), 8u);
    events.set(c.slot, 7);
    EXPECT_EQ(events.next(), 7u) << "a source moved earlier comes first";
    events.set(c.slot, pc::kNever);
    EXPECT_EQ(events.next(), 8u);
}

// ---- the hand-back

TEST(HandBack, NamesEachThingLeftChanged) {
    test::MachineFixture m;
    const pc::HandBack before = pc::take_hand_back(m.pc);
    EXPECT_TRUE(pc::differences(before, pc::take_hand_back(m.pc)).empty());
    EXPECT_TRUE(pc::same_address(before.timer_vector(), pc::Bios::kTimerRoutine));
    EXPECT_TRUE(pc::same_address(before.card_vector(), pc::Bios::kIrqRoutine));

    m.pc.dos().set_vector(0x0F, {0x1234, 0x0010});
    m.pc.port_out(0x43, 0x34);  // channel 0, mode 2, divisor 19
    m.pc.port_out(0x40, 19);
    m.pc.port_out(0x40, 0);
    m.pc.port_out(0x61, 0x03);
    machine::dos_resize_block(machine::dos_prefix_segment(), 0x100);
    const uint16_t taken = machine::dos_allocate(0x20).value;
    const pc::HandBack after = pc::take_hand_back(m.pc);
    const std::vector<pc::Difference> found = pc::differences(before, after);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0], (pc::Difference{"ivtF", "F000:FF23", "1234:0010"}));
    const std::vector<std::string> fields = pc::differing_fields(before, after);
    EXPECT_EQ(fields, (std::vector<std::string>{"ivtF", "pit0_divisor", "pit0_mode", "port61", "dos_blocks_taken"}));
    ASSERT_EQ(after.taken_blocks.size(), 1u);
    EXPECT_EQ(after.taken_blocks[0].segment, taken);
    EXPECT_EQ(after.taken_blocks[0].paragraphs, 0x20);

    // A broken arena is a difference of its own; the record is still taken.
    m.pc.memory().write8(pc::linear(static_cast<uint16_t>(taken - 1), 0), 'X');
    const pc::HandBack broken = pc::take_hand_back(m.pc);
    EXPECT_FALSE(broken.arena_intact);
    const std::vector<pc::Difference> now = pc::differences(after, broken);
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0].field, "dos_blocks_taken");
    EXPECT_EQ(now[0].after, "broken");
}

// ---- the recorder

// Without a sink the recorder skips the frames nobody hears; a sink set after an advance_to
// still gets exactly the frames a recorder that heard everything makes from then on. The
// levels change at odd moments, more often than the change buffer holds between advances,
// once with a stamp before the one before it, as a speaker pulse caught up late has.
TEST(Recorder, FramesAfterASinkIsSetAreThoseOfARecorderThatHeardAll) {
    const auto feed = [](pc::Recorder& r, pc::Time from, pc::Time to, uint32_t& seed) {
        const int source = 0;
        for (pc::Time t = from; t < to; t += 3'000'000'000ull + seed % 7'000'000'000ull) {
            seed = seed * 1103515245u + 12345u;
            const int32_t left = static_cast<int32_t>(seed >> 16) % 20000 - 10000;
            r.set_level(source, left, (seed & 1) ? left : -left, t);
            if (seed % 97 == 0) r.set_level(source, 0, 0, t - 1'000'000'000ull);
        }
    };
    for (const pc::Time heard_from : {pc::kSecond / 3, pc::kSecond * 2 + 12345}) {
        std::vector<int16_t> all, late;
        pc::Recorder everything, deaf;
        everything.add_source();
        deaf.add_source();
        everything.sink = [&all](const int16_t* f, size_t n) { all.insert(all.end(), f, f + 2 * n); };
        uint32_t seed_a = 7, seed_b = 7;
        feed(everything, 0, heard_from, seed_a);
        feed(deaf, 0, heard_from, seed_b);
        everything.advance_to(heard_from);
        deaf.advance_to(heard_from);
        const size_t before = all.size();
        deaf.sink = [&late](const int16_t* f, size_t n) { late.insert(late.end(), f, f + 2 * n); };
        feed(everything, heard_from, 3 * pc::kSecond, seed_a);
        feed(deaf, heard_from, 3 * pc::kSecond, seed_b);
        everything.advance_to(3 * pc::kSecond);
        deaf.advance_to(3 * pc::kSecond);
        ASSERT_GT(before, 0u);
        ASSERT_GT(late.size(), 1000u);
        EXPECT_EQ(late, std::vector<int16_t>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()));
    }
}

// ---- 8259A

struct PicStep {
    uint16_t port;
    uint8_t value;
    Pic::Expect expect;
};

TEST(Pic, InitialisationSequenceTransitions) {
    const std::vector<std::vector<PicStep>> sequences = {
        // cascaded, ICW4 follows: ICW2, ICW3, ICW4
        {{0x20, 0x11, Pic::Expect::icw2}, {0x21, 0x08, Pic::Expect::icw3}, {0x21, 0x04, Pic::Expect::icw4}, {0x21, 0x03, Pic::Expect::ocw}},
        // single controller with ICW4: ICW3 skipped
        {{0x20, 0x13, Pic::Expect::icw2}, {0x21, 0x08, Pic::Expect::icw4}, {0x21, 0x01, Pic::Expect::ocw}},
        // single, no ICW4
        {{0x20, 0x12, Pic::Expect::icw2}, {0x21, 0x08, Pic::Expect::ocw}},
    };
    for (const auto& sequence : sequences) {
        Pic pic;
        pic.imr = 0x7A;
        for (const PicStep& step : sequence) {
            pic.write(step.port, step.value);
            EXPECT_EQ(pic.expect, step.expect) << int(step.value);
        }
        EXPECT_EQ(pic.imr, 0) << "ICW1 clears the mask";
        pic.write(0x21, 0x5A);
        EXPECT_EQ(pic.imr, 0x5A) << "after the sequence, a data write is the mask";
    }
}

TEST(Pic, AutomaticEoiLeavesNothingInService) {
    for (const uint8_t icw4 : {uint8_t{0x01}, uint8_t{0x03}}) {
        Pic pic;
        for (const uint8_t v : {uint8_t{0x11}, uint8_t{0x08}, uint8_t{0x04}, icw4}) pic.write(v == 0x11 ? 0x20 : 0x21, v);
        pic.raise(0);
        ASSERT_EQ(pic.pending(), 0);
        EXPECT_EQ(pic.acknowledge(0), 0x08);
        pic.raise(0);
        if (icw4 == 0x03) {
            EXPECT_EQ(pic.isr, 0);
            EXPECT_EQ(pic.pending(), 0) << "the next timer request is taken at once";
        } else {
            EXPECT_EQ(pic.isr, 1);
            EXPECT_EQ(pic.pending(), -1) << "blocked until the end of interrupt";
            pic.write(0x20, 0x20);
            EXPECT_EQ(pic.pending(), 0);
        }
    }
}

TEST(Pic, PriorityMaskAndNonSpecificEoi) {
    Pic pic;
    pic.imr = 0;
    pic.raise(7);
    pic.raise(3);
    EXPECT_EQ(pic.pending(), 3);
    pic.acknowledge(3);
    EXPECT_EQ(pic.pending(), -1) << "line 7 waits behind line 3 in service";
    pic.raise(0);
    EXPECT_EQ(pic.pending(), 0) << "a higher line interrupts a lower one";
    pic.acknowledge(0);
    pic.write(0x20, 0x20);
    EXPECT_EQ(pic.isr, 0x08) << "the EOI ends the highest line in service";
    pic.write(0x20, 0x20);
    EXPECT_EQ(pic.pending(), 7);
    pic.imr = 0x80;
    EXPECT_EQ(pic.pending(), -1);
}

// ---- PIT channel 0 through the whole machine

int g_ticks = 0;
void count_tick() { ++g_ticks; }

TEST(Pit, Channel0InterruptsAtItsDivisorOverASimulatedSecond) {
    for (const uint16_t divisor : {uint16_t{75}, uint16_t{19}, uint16_t{299}, uint16_t{0}}) {
        test::MachineFixture m;
        g_ticks = 0;
        m.pc.dos().set_vector(8, m.pc.register_routine(count_tick));
        m.pc.set_interrupt_flag(false);
        m.pc.port_out(0x43, 0x36);
        m.pc.port_out(0x40, static_cast<uint8_t>(divisor));
        m.pc.port_out(0x40, static_cast<uint8_t>(divisor >> 8));
        for (const uint8_t v : {uint8_t{0x11}, uint8_t{0x08}, uint8_t{0x04}, uint8_t{0x03}}) m.pc.port_out(v == 0x11 ? 0x20 : 0x21, v);
        m.pc.set_interrupt_flag(true);
        const pc::Time start = m.pc.now();
        m.pc.spend(pc::kSecond);
        const uint32_t period = divisor == 0 ? 65536 : divisor;
        EXPECT_NEAR(g_ticks, static_cast<double>(pc::kPitHz) / period, 1.0) << divisor;
        EXPECT_EQ(m.pc.now() - start, pc::kSecond);
    }
}

TEST(Pit, RequestsWaitWhileInterruptsAreDisabled) {
    test::MachineFixture m;
    g_ticks = 0;
    m.pc.dos().set_vector(8, m.pc.register_routine(count_tick));
    m.pc.port_out(0x21, 0);
    m.pc.set_interrupt_flag(false);
    m.pc.spend(pc::kSecond);
    EXPECT_EQ(g_ticks, 0);
    m.pc.set_interrupt_flag(true);
    EXPECT_EQ(g_ticks, 1) << "many periods while disabled latch one request";
}

TEST(Bios, TimerRoutineCountsTheTickWord) {
    test::MachineFixture m;
    m.pc.port_out(0x21, 0);
    m.pc.spend(10 * pc::kSecond);
    EXPECT_NEAR(m.pc.memory().read16(0x40, 0x6C), 182, 1);
    EXPECT_EQ(m.pc.pic().isr, 0) << "the BIOS routine ends its interrupt";
}

TEST(Machine, AnInterruptIntoNowhereStopsTheMachine) {
    test::MachineFixture m;
    m.pc.dos().set_vector(8, {0x1234, 0x5678});
    m.pc.port_out(0x21, 0);
    const pc::Stop stop = m.pc.run([] { machine::bios_wait_us(100000); });
    EXPECT_EQ(stop.reason, pc::StopReason::fault);
    EXPECT_NE(stop.message.find("1234:5678"), std::string::npos);
}

// ---- VGA

TEST(Vga, DacWriteIndexAdvancesAfterEveryThirdByte) {
    pc::Vga vga;
    vga.write(0x3C8, 254);
    for (const uint8_t v : {1, 2, 3, 4, 5, 0x46}) vga.write(0x3C9, v);
    EXPECT_EQ(vga.dac[254 * 3 + 0], 1);
    EXPECT_EQ(vga.dac[254 * 3 + 2], 3);
    EXPECT_EQ(vga.dac[255 * 3 + 0], 4);
    EXPECT_EQ(vga.dac[255 * 3 + 2], 6) << "6-bit values";
    vga.write(0x3C9, 7);
    EXPECT_EQ(vga.dac[0], 7) << "the index wraps from 255 to 0";
}

TEST(Vga, RetraceSeventyTimesASecond) {
    test::MachineFixture m;
    int seen = 0;
    bool was = false;
    while (m.pc.now() < pc::kSecond) {
        const bool in = m.pc.port_in(0x3DA) & 0x08;
        seen += in && !was;
        was = in;
    }
    EXPECT_EQ(seen, 70);
    EXPECT_EQ(m.pc.vga().retraces, 70u);
}

std::vector<pc::Time> g_ticked_at;
void note_tick() {
    g_ticked_at.push_back(pc::Pc::current().now());
    machine::out8(0x20, 0x20);
}

// Waiting for the retrace with in8_until, whose run of alike reads the machine passes at once,
// ends at the same moment, with the same answer and the same interrupts on the way, as the
// reads one by one: waits for the retrace and for its end, from the start, inside a frame and
// inside a retrace, with the timer interrupting at the highest rate.
TEST(Vga, AWaitPassedAtOnceIsTheReadsOneByOne) {
    struct Run {
        std::vector<uint8_t> answers;
        std::vector<pc::Time> ends;
        std::vector<pc::Time> ticks;
    };
    const auto run = [](pc::Time start, bool at_once) {
        test::MachineFixture m;
        m.pc.tracing = false;  // a traced machine takes every read one by one
        g_ticked_at.clear();
        m.pc.dos().set_vector(8, m.pc.register_routine(note_tick));
        m.pc.port_out(0x43, 0x34);
        m.pc.port_out(0x40, 19);
        m.pc.port_out(0x40, 0);
        m.pc.port_out(0x21, 0);
        m.pc.spend(start);
        Run r;
        for (int wait = 0; wait < 8; ++wait) {
            const uint8_t expected = wait % 2 == 0 ? 0x08 : 0x00;
            uint8_t value;
            if (at_once) {
                value = machine::in8_until(0x3DA, 0x08, expected);
            } else {
                do value = machine::in8(0x3DA);
                while ((value & 0x08) != expected);
            }
            r.answers.push_back(value);
            r.ends.push_back(m.pc.now());
        }
        r.ticks = g_ticked_at;
        return r;
    };
    for (const pc::Time start : {pc::Time{0}, pc::Vga::kFramePeriod / 3, pc::Vga::kFramePeriod * 5 + 7 * pc::kMicrosecond}) {
        const Run one_by_one = run(start, false), at_once = run(start, true);
        EXPECT_EQ(at_once.answers, one_by_one.answers) << start;
        EXPECT_EQ(at_once.ends, one_by_one.ends) << start;
        EXPECT_EQ(at_once.ticks, one_by_one.ticks) << start;
        EXPECT_GT(one_by_one.ticks.size(), 1000u);
    }
}

TEST(Vga, TextCellHeightFollowsTheMaximumScanLine) {
    test::MachineFixture m;
    m.pc.port_out16(0x3D4, 0x0109);
    EXPECT_EQ(m.pc.vga().text_cell_height(), 2);
    const pc::Frame frame = m.pc.render();
    EXPECT_EQ(frame.width, 720);
    EXPECT_EQ(frame.height, 400);
    m.pc.bios().set_video_mode(0x13);
    EXPECT_EQ(m.pc.render().width, 320);
    EXPECT_EQ(m.pc.vga().dac[255 * 3], 0) << "the last default colour is black";
}

// ---- DOS memory

TEST(DosArena, ResizeAllocateFreeAsDosDoes) {
    test::MachineFixture m;
    pc::Dos& dos = m.pc.dos();
    const uint16_t psp = dos.prefix_segment();
    EXPECT_EQ(dos.largest_free_block(), 0) << "the program starts with all memory";
    EXPECT_FALSE(dos.allocate(1).ok);
    EXPECT_EQ(dos.allocate(1).value, pc::dos_error::kInsufficientMemory);

    ASSERT_TRUE(dos.resize(psp, 0x100).ok);
    const uint16_t free_after = static_cast<uint16_t>(pc::Dos::kMemoryTop - psp - 0x100 - 1);
    EXPECT_EQ(dos.largest_free_block(), free_after);

    const machine::DosResult a = dos.allocate(0x10);
    const machine::DosResult b = dos.allocate(0x20);
    ASSERT_TRUE(a.ok && b.ok);
    EXPECT_EQ(a.value, psp + 0x100 + 1) << "first fit, right after the program";
    EXPECT_EQ(b.value, a.value + 0x10 + 1);
    EXPECT_TRUE(dos.free(a.value).ok);
    EXPECT_EQ(dos.allocate(0x08).value, a.value) << "a freed block is reused";
    EXPECT_FALSE(dos.free(a.value + 1).ok) << "not a block";
    EXPECT_EQ(dos.free(a.value + 1).value, pc::dos_error::kInvalidBlock);
    EXPECT_FALSE(dos.allocate(0xF000).ok);

    // Everything back: the free neighbours join into one block again.
    dos.free(a.value);
    dos.free(b.value);
    EXPECT_EQ(dos.largest_free_block(), free_after);
    EXPECT_TRUE(dos.allocate(free_after).ok);
}

TEST(DosArena, GrowingTakesTheFreeSpaceBehind) {
    test::MachineFixture m;
    pc::Dos& dos = m.pc.dos();
    const uint16_t psp = dos.prefix_segment();
    dos.resize(psp, 0x100);
    const uint16_t block = dos.allocate(0x10).value;
    EXPECT_TRUE(dos.resize(block, 0x40).ok);
    EXPECT_FALSE(dos.resize(psp, 0x200).ok) << "the block behind the program is taken";
    EXPECT_EQ(dos.blocks()[0].paragraphs, 0x100) << "a failed resize leaves the block as it was";
}

TEST(DosArena, AnOverwrittenControlBlockStopsTheMachine) {
    test::MachineFixture m;
    m.pc.dos().resize(m.pc.dos().prefix_segment(), 0x100);
    const uint16_t block = m.pc.dos().allocate(0x10).value;
    m.pc.memory().write8(pc::linear(static_cast<uint16_t>(block - 1), 0), 0x00);
    const pc::Stop stop = m.pc.run([] { machine::dos_allocate(1); });
    EXPECT_EQ(stop.reason, pc::StopReason::fault);
}

TEST(DosArena, TerminateReleasesEverythingAndCountsWhatWasLeft) {
    test::MachineFixture m;
    const pc::Stop stop = m.pc.run([] {
        machine::dos_resize_block(machine::dos_prefix_segment(), 0x100);
        machine::dos_allocate(0x10);
        machine::dos_terminate(0);
    });
    EXPECT_EQ(stop.reason, pc::StopReason::dos_terminate);
    EXPECT_EQ(m.pc.dos().blocks_left_at_exit(), 1);
    EXPECT_EQ(m.pc.dos().largest_free_block(), pc::Dos::kMemoryTop - pc::Dos::kFirstBlock - 1);
}

// ---- DOS files

TEST(DosFiles, NamesStayInsideTheDosDirectory) {
    test::TempDir root;
    root.write("dd-zyk.zyk", {1, 2, 3});
    std::filesystem::create_directories(root.path / "Sub");
    root.write("Sub/inner.txt", {4});
    test::TempDir outside;
    outside.write("secret", {9});
    std::filesystem::create_symlink(outside.path / "secret", root.path / "link");

    struct Case {
        const char* name;
        bool found;
        uint16_t error;
    };
    const std::vector<Case> cases = {
        {"dd-zyk.zyk", true, 0},
        {"DD-ZYK.ZYK", true, 0},
        {"C:dd-zyk.zyk", true, 0},
        {"c:DD-zyk.ZYK", true, 0},
        {"sub\\INNER.TXT", true, 0},
        {"sub/inner.txt", true, 0},
        {"missing.zyk", false, pc::dos_error::kFileNotFound},
        {"nodir\\x", false, pc::dos_error::kPathNotFound},
        {"..\\secret", false, pc::dos_error::kPathNotFound},
        {"sub\\..\\dd-zyk.zyk", false, pc::dos_error::kPathNotFound},
        {"\\dd-zyk.zyk", false, pc::dos_error::kPathNotFound},
        {"/etc/passwd", false, pc::dos_error::kPathNotFound},
        {"A:dd-zyk.zyk", false, pc::dos_error::kPathNotFound},
        {"link", false, pc::dos_error::kAccessDenied},
        {"sub", false, pc::dos_error::kAccessDenied},
        {"", false, pc::dos_error::kFileNotFound},
    };
    for (const Case& c : cases) {
        const pc::ResolvedPath r = pc::resolve_dos_path(root.path, c.name);
        EXPECT_EQ(r.path.has_value(), c.found) << c.name;
        EXPECT_EQ(r.error, c.error) << c.name;
    }
}

TEST(DosFiles, OpenSeekReadCloseReadOnly) {
    test::TempDir root;
    root.write("data.bin", {10, 11, 12, 13, 14});
    pc::Config config;
    config.dos_dir = root.path;
    test::MachineFixture m(config);
    pc::Dos& dos = m.pc.dos();
    EXPECT_EQ(dos.open("data.bin", 1).value, pc::dos_error::kAccessDenied) << "nothing is written";
    const machine::DosResult file = dos.open("data.bin", machine::kOpenReadOnly);
    ASSERT_TRUE(file.ok);
    EXPECT_GE(file.value, 5) << "handles 0..4 are the standard devices";
    dos.seek(file.value, 3);
    uint8_t bytes[4] = {};
    EXPECT_EQ(dos.read(file.value, bytes, 4).value, 2) << "a short read at the end of the file";
    EXPECT_EQ(bytes[0], 13);
    dos.seek(file.value, 0);
    EXPECT_EQ(dos.read_far(file.value, {0x2000, 0xFFFE}, 3).value, 3);
    EXPECT_EQ(m.pc.memory().read8(pc::linear(0x2000, 0xFFFF)), 11);
    EXPECT_TRUE(dos.close(file.value).ok);
    EXPECT_FALSE(dos.close(file.value).ok);
    EXPECT_EQ(dos.read(file.value, bytes, 1).value, pc::dos_error::kInvalidHandle);
}

// Reads and block operations take a fast path through the memory array; where a run leaves its
// segment or the first megabyte they must still wrap as before.
TEST(DosFiles, BlockTransfersWrapAtTheSegmentAndAtOneMegabyte) {
    test::TempDir root;
    root.write("data.bin", {10, 11, 12, 13});
    pc::Config config;
    config.dos_dir = root.path;
    test::MachineFixture m(config);
    pc::Memory& memory = m.pc.memory();
    const machine::DosResult file = m.pc.dos().open("data.bin", machine::kOpenReadOnly);
    ASSERT_TRUE(file.ok);
    EXPECT_EQ(m.pc.dos().read_far(file.value, {0xFFFF, 0x000E}, 4).value, 4);
    EXPECT_EQ(memory.read8(0xFFFFE), 10);
    EXPECT_EQ(memory.read8(0xFFFFF), 11);
    EXPECT_EQ(memory.read8(0x00000), 12) << "past 1 MiB the read goes on at 0";
    EXPECT_EQ(memory.read8(0x00001), 13);

    machine::fill_far({0x3000, 0xFFFE}, 0x77, 4);
    EXPECT_EQ(memory.read8(pc::linear(0x3000, 0xFFFF)), 0x77);
    EXPECT_EQ(memory.read8(pc::linear(0x3000, 0x0001)), 0x77) << "the offset wraps inside the segment";
    EXPECT_EQ(memory.read8(pc::linear(0x3000, 0x0002)), 0);
    EXPECT_EQ(memory.read8(0x40000), 0) << "nothing is written past the segment";

    // An overlapping copy one byte up repeats the first byte: it runs upwards byte by byte.
    for (uint16_t i = 0; i < 4; ++i) memory.write8(pc::linear(0x4000, i), static_cast<uint8_t>(i + 1));
    machine::copy_far({0x4000, 1}, {0x4000, 0}, 3);
    for (uint16_t i = 0; i < 4; ++i) EXPECT_EQ(memory.read8(pc::linear(0x4000, i)), 1) << i;
}

// The mixer's block reads skip the segment arithmetic: they must still read the byte that a
// far read of the same segment and offset reads.
TEST(Memory, BlockReadsSeeWhatFarReadsSee) {
    test::MachineFixture m;
    machine::dos_resize_block(machine::dos_prefix_segment(), 0x100);
    const machine::DosResult block = machine::dos_allocate(0x1000);
    ASSERT_TRUE(block.ok);
    pc::Memory& memory = m.pc.memory();
    // Segment 0 is read as the machine has it: a pattern there would overwrite the DOS arena.
    for (const uint16_t segment : {block.value, uint16_t{0xA000}}) {
        for (uint32_t offset = 0; offset < 0x10000; ++offset) {
            const uint32_t a = pc::linear(segment, static_cast<uint16_t>(offset));
            memory.write8(a, static_cast<uint8_t>(a * 7 + (a >> 12)));
        }
    }
    for (const uint16_t segment : {uint16_t{0}, block.value, uint16_t{0xA000}}) {
        for (const uint16_t offset : {uint16_t{0}, uint16_t{1}, uint16_t{0x1234}, uint16_t{0xFFFF}}) {
            EXPECT_EQ(machine::far_read8(machine::far_block(segment), offset), machine::far_read8({segment, offset}))
                << std::hex << segment << ":" << offset;
        }
    }
}

// ---- the console

TEST(Console, TeletypeOnTheTextScreenAndByteForByteToTheHost) {
    test::MachineFixture m;
    m.pc.bios().set_video_mode(3);
    m.pc.run([] {
        machine::dos_print_string("AB\r\nC\0D$ignored");
        machine::dos_write_char('$');
        machine::dos_terminate(0);
    });
    EXPECT_EQ(m.console, std::string("AB\r\nC\0D$", 8));
    const pc::Memory& mem = m.pc.memory();
    EXPECT_EQ(mem.read8(pc::kTextScreen), 'A');
    EXPECT_EQ(mem.read8(pc::kTextScreen + 1), 0x07);
    EXPECT_EQ(mem.read8(pc::kTextScreen + 160), 'C');
    EXPECT_EQ(mem.read8(pc::kTextScreen + 164), 'D') << "NUL is printed like any other character";
}

TEST(Console, TheScreenScrollsAtTheBottom) {
    test::MachineFixture m;
    m.pc.bios().set_video_mode(3);
    for (int i = 0; i < 30; ++i) {
        m.pc.bios().teletype(static_cast<uint8_t>('a' + i % 26));
        m.pc.bios().teletype('\r');
        m.pc.bios().teletype('\n');
    }
    // 30 lines printed on 25 rows: the last one ('d') sits on row 23, row 24 is the cursor's.
    EXPECT_EQ(m.pc.memory().read8(pc::kTextScreen + 23 * 160), 'd');
    EXPECT_EQ(m.pc.memory().read8(pc::kTextScreen), 'g');
}

}  // namespace
