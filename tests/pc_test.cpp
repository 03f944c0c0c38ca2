// The virtual PC where a fault would hide: the bus and the schedule of events, the hand-back
// record, the recorder, the interrupt controller, the timer rate, the DAC and the retrace. The
// DOS and BIOS services the intro calls are tested in dos_services_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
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

// The recorder's rates that the tests below are run at: the default one and two whose frames
// are apart from it, one longer and one shorter, each divided by its lengths as they are.
constexpr uint32_t kRatesHz[] = {48000, 44100, 96000};
// A rate that divides the second: every frame is as long as the next, and none is long.
constexpr uint32_t kEvenRateHz = 8000;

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
    for (const uint32_t rate_hz : kRatesHz) {
        for (const pc::Time heard_from : {pc::kSecond / 3, pc::kSecond * 2 + 12345}) {
            std::vector<int16_t> all, late;
            pc::Recorder everything(rate_hz), deaf(rate_hz);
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
            EXPECT_EQ(late, std::vector<int16_t>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end())) << rate_hz << " Hz";
        }
    }
}

// What the recorder must make of a script of level changes and advances, worked out the long
// way: every frame's area summed over the stretches of time each pair of sums was held, each
// boundary from a 128-bit division, the mean truncated towards zero and clamped. A change
// stamped before an earlier stamp (of a change or an advance) takes effect at that stamp. A
// side's change (set_side) moves the level of its side alone, given in that side's field.
struct LevelStep {
    enum Kind { level, advance, left_side, right_side } kind;
    int source;
    int32_t left, right;
    pc::Time at;
};

std::vector<int16_t> frames_worked_out(const std::vector<LevelStep>& script, int sources, uint32_t rate_hz) {
    struct Held {
        pc::Time from;
        int64_t left, right;
    };
    std::vector<std::pair<int32_t, int32_t>> levels(static_cast<size_t>(sources));
    std::vector<Held> held = {{0, 0, 0}};
    pc::Time latest = 0;
    for (const LevelStep& step : script) {
        latest = std::max(latest, step.at);
        if (step.kind == LevelStep::advance) continue;
        auto& level = levels[static_cast<size_t>(step.source)];
        if (step.kind != LevelStep::right_side) level.first = step.left;
        if (step.kind != LevelStep::left_side) level.second = step.right;
        int64_t left = 0, right = 0;
        for (const auto& [l, r] : levels) left += l, right += r;
        held.push_back({latest, left, right});
    }
    pc::Time end = 0;
    for (const LevelStep& step : script) {
        if (step.kind == LevelStep::advance) end = std::max(end, step.at);
    }
    const auto boundary = [rate_hz](uint64_t n) {
        return static_cast<pc::Time>(static_cast<unsigned __int128>(n) * pc::kSecond / rate_hz);
    };
    std::vector<int16_t> frames;
    for (uint64_t n = 0; boundary(n + 1) <= end; ++n) {
        const pc::Time start = boundary(n), stop = boundary(n + 1);
        int64_t area_left = 0, area_right = 0;
        for (size_t i = 0; i < held.size(); ++i) {
            const pc::Time from = std::max(held[i].from, start);
            const pc::Time to = std::min(i + 1 < held.size() ? held[i + 1].from : stop, stop);
            if (to <= from) continue;
            area_left += held[i].left * static_cast<int64_t>(to - from);
            area_right += held[i].right * static_cast<int64_t>(to - from);
        }
        const auto mean = [&](int64_t area) {
            return static_cast<int16_t>(std::clamp<int64_t>(area / static_cast<int64_t>(stop - start), -32768, 32767));
        };
        frames.push_back(mean(area_left));
        frames.push_back(mean(area_right));
    }
    return frames;
}

// Each case is a path of the integration that could go wrong on its own; a seeded stream of
// changes follows its fixed steps so that the path is taken among ordinary sound.
TEST(Recorder, FramesAreTheExactMeansOfTheHeldLevels) {
    std::vector<uint32_t> rates(std::begin(kRatesHz), std::end(kRatesHz));
    rates.push_back(kEvenRateHz);
    for (const uint32_t rate_hz : rates) {
        const pc::Time frame = pc::kSecond / rate_hz;
        struct Case {
            const char* name;
            int sources;
            std::vector<LevelStep> steps;
            bool stereo_stream;  // the seeded stream drives its source's sides apart
        };
        using S = LevelStep;
        // As many one-level changes as the buffer holds, the last filling it, then a stereo one.
        std::vector<LevelStep> buffer_full;
        for (size_t i = 0; i < pc::Recorder::kChangeCapacity; ++i) {
            buffer_full.push_back({S::level, 0, i % 2 ? 1000 : 2000, i % 2 ? 1000 : 2000, frame / 3 + i * (frame / 7)});
        }
        buffer_full.push_back({S::level, 1, 500, -500, buffer_full.back().at + frame / 5});
        // A stereo DAC's two latches and a pair of boxes' two bytes, each pair at one moment,
        // sample after sample for more samples than the buffer holds entries, bytes held
        // now and then; and stereo changes of two sources at one moment with a stamp behind.
        std::vector<LevelStep> latches, pair, at_one_moment;
        for (int i = 0; i < 700; ++i) {
            const pc::Time t = frame / 2 + static_cast<pc::Time>(i) * (pc::kSecond / 62799);
            const int32_t a = (i * 37 % 11) / 2 * 1100 - 3000, b = (i * 53 % 13) / 3 * 900 - 1800;
            latches.push_back({S::left_side, 0, a, 0, t});
            latches.push_back({S::right_side, 0, 0, b, t});
            pair.push_back({S::left_side, 0, a, 0, t});
            pair.push_back({S::right_side, 1, 0, b, t});
            at_one_moment.push_back({S::level, 0, a, b, t});
            at_one_moment.push_back({S::level, 1, b, -a, t - (i % 3) * 1000});
            if (i % 97 == 0) at_one_moment.push_back({S::advance, 0, 0, 0, t});
        }        const std::vector<Case> cases = {
            {"mono throughout", 1, {}, false},
            {"a stereo source joins the mono one later",
             2, {{S::level, 0, 3000, 3000, 5 * frame / 2}, {S::advance, 0, 0, 0, 40 * frame}, {S::level, 1, 700, -900, 41 * frame}}, false},
            {"stereo first, both sides alike later", 2, {{S::level, 1, 1200, -1200, frame / 3}, {S::level, 1, 0, 0, 7 * frame}}, false},
            {"a stereo stream", 1, {}, true},
            {"a change on a frame boundary, an advance on the next",
             1, {{S::level, 0, 5000, 5000, pc::kSecond / rate_hz}, {S::advance, 0, 0, 0, 2 * pc::kSecond / rate_hz + 1}}, false},
            {"stamps out of order across sources",
             2, {{S::level, 0, 4000, 4000, 10 * frame}, {S::level, 1, -2500, -2500, 10 * frame - 12345}, {S::advance, 0, 0, 0, 12 * frame},
                 {S::level, 1, 800, 800, 11 * frame}, {S::level, 0, 4000, 4000, 14 * frame}, {S::level, 1, 100, 100, 13 * frame}}, false},
            {"a repeated level moves the time on for a change stamped before it",
             2, {{S::level, 0, 900, 900, 3 * frame}, {S::level, 0, 900, 900, 6 * frame + 77}, {S::level, 1, -300, -300, 4 * frame}}, false},
            {"sums beyond full scale clip, negative means truncate towards zero",
             3, {{S::level, 1, 30000, -30000, frame / 2}, {S::level, 2, 30000, -30000, frame / 2 + 1}, {S::level, 1, -1, -1, 9 * frame + 3}}, false},
            {"the change buffer full of one-level changes when a stereo one comes", 2, buffer_full, false},
            {"silence for more frames than a block, then more changes than the buffer holds", 1,
             {{S::advance, 0, 0, 0, 1500 * frame}}, false},
            {"a stereo DAC's latches, each side on its own at one moment", 1, latches, false},
            {"a pair of boxes, one side each at one moment", 2, pair, false},
            {"two sources' stereo changes at one moment, some stamped behind", 2, at_one_moment, false},
            {"one side of a source before its sides are apart, and after",
             2, {{S::level, 1, 700, 700, frame / 4}, {S::right_side, 1, 0, 700, frame / 2}, {S::right_side, 1, 0, -900, frame},
                 {S::left_side, 0, 1500, 0, 2 * frame}, {S::level, 1, 300, 300, 2 * frame}}, false},
        };
        for (const Case& c : cases) {
            std::vector<LevelStep> script = c.steps;
            uint32_t seed = 12345;
            pc::Time t = 0;
            // The stream: one source's DAC at about 62799 Hz, held values and all, with advances
            // now and then, often more than the change buffer holds apart.
            const pc::Time start = script.empty() ? 0 : script.back().at;
            for (int i = 0; i < 3000; ++i) {
                seed = seed * 1103515245u + 12345u;
                t = start + static_cast<pc::Time>(i) * (pc::kSecond / 62799);
                const int32_t v = static_cast<int32_t>((seed >> 16) % 9) * 1000 - 4000;
                script.push_back({S::level, 0, v, c.stereo_stream ? -v / 2 : v, t});
                if (seed % 509 == 0) script.push_back({S::advance, 0, 0, 0, t});
            }
            script.push_back({S::advance, 0, 0, 0, t + 5 * frame / 2});
            pc::Recorder recorder(rate_hz);
            for (int i = 0; i < c.sources; ++i) recorder.add_source();
            std::vector<int16_t> frames;
            recorder.sink = [&frames](const int16_t* f, size_t n) { frames.insert(frames.end(), f, f + 2 * n); };
            for (const LevelStep& step : script) {
                switch (step.kind) {
                case S::advance: recorder.advance_to(step.at); break;
                case S::level: recorder.set_level(step.source, step.left, step.right, step.at); break;
                case S::left_side: recorder.set_side<0>(step.source, step.left, step.at); break;
                case S::right_side: recorder.set_side<1>(step.source, step.right, step.at); break;
                }
            }
            const std::vector<int16_t> want = frames_worked_out(script, c.sources, rate_hz);
            ASSERT_EQ(frames.size(), want.size()) << c.name << " at " << rate_hz << " Hz";
            for (size_t i = 0; i < want.size(); ++i) {
                ASSERT_EQ(frames[i], want[i]) << c.name << " at " << rate_hz << " Hz: frame " << i / 2 << (i % 2 ? " right" : " left");
            }
        }
    }
}

// A pulse gives the frames that its two level changes, set one after the other, give: within
// a frame, across one boundary or many, of no width, a whole frame from boundary to boundary,
// one unit short of too wide to be one change and one unit too wide, stamped before the latest
// stamp, still high where frames start being heard; then a speaker's train at about 62799 Hz,
// more than the change buffer holds, among another source's changes. Heard throughout or only
// from an advance on (the first `listen`); with the other
// source on both sides alike, or apart, which turns the recorder stereo midway.
TEST(Recorder, APulseGivesTheFramesOfItsTwoLevelChanges) {
    for (const uint32_t rate_hz : kRatesHz) {
        const auto boundary = [rate_hz](uint64_t n) {
            return static_cast<pc::Time>(static_cast<unsigned __int128>(n) * pc::kSecond / rate_hz);
        };
        const pc::Time frame = pc::kSecond / rate_hz;
        const pc::Time widest = INT32_MAX;
        struct Step {
            enum Kind { pulse, level, advance, listen } kind;
            pc::Time at, fall;
            int32_t left, right;  // a level of the other source
        };
        using S = Step;
        struct Case {
            const char* name;
            std::vector<Step> steps;
        };
        const std::vector<Case> cases = {
            {"within a frame", {{S::pulse, frame / 5, frame / 2, 0, 0}}},
            {"across one boundary", {{S::pulse, 3 * frame / 4, 5 * frame / 4, 0, 0}}},
            {"across many frames", {{S::pulse, frame / 3, 7 * frame + 11, 0, 0}}},
            {"of no width", {{S::pulse, 2 * frame + 5, 2 * frame + 5, 0, 0}, {S::pulse, boundary(4), boundary(4), 0, 0}}},
            {"a whole frame", {{S::pulse, boundary(3), boundary(4), 0, 0}, {S::pulse, boundary(5), boundary(6), 0, 0}}},
            {"rising and falling on a boundary", {{S::pulse, boundary(5) - 100, boundary(5), 0, 0}, {S::pulse, boundary(7), boundary(7) + 100, 0, 0}}},
            {"as wide as one change holds", {{S::pulse, frame + 3, frame + 3 + widest, 0, 0}}},
            {"wider than one change holds", {{S::pulse, frame + 3, frame + 4 + widest, 0, 0}}},
            {"stamped before the latest stamp",
             {{S::pulse, 10 * frame, 12 * frame, 0, 0}, {S::pulse, 11 * frame, 13 * frame, 0, 0}, {S::advance, 15 * frame, 0, 0, 0},
              {S::pulse, 14 * frame, 16 * frame, 0, 0}, {S::pulse, 14 * frame, 15 * frame, 0, 0}}},
            {"high where frames start being heard", {{S::pulse, boundary(9) - 50, boundary(9) + 50, 0, 0}, {S::listen, boundary(9) + 60, 0, 0, 0}}},
            {"fallen where frames start being heard", {{S::pulse, boundary(9) - 50, boundary(9), 0, 0}, {S::listen, boundary(9) + 60, 0, 0, 0}}},
        };
        const int32_t low = -8192, height = 16384;
        for (const Case& c : cases) {
            for (const bool heard_throughout : {true, false}) {
                for (const bool other_apart : {false, true}) {
                    std::vector<Step> script = c.steps;
                    pc::Time t = 0;
                    for (const Step& step : script) t = std::max({t, step.at, step.fall});
                    uint32_t seed = 99;
                    for (int i = 0; i < 1200; ++i) {
                        seed = seed * 1103515245u + 12345u;
                        const pc::Time at = t + 1 + static_cast<pc::Time>(i) * (pc::kSecond / 62799);
                        script.push_back({S::pulse, at, at + (seed >> 16) % (pc::kSecond / 62799), 0, 0});
                        if (i == 400) script.push_back({S::listen, at, 0, 0, 0});
                        if (seed % 7 == 0) {
                            const int32_t v = static_cast<int32_t>((seed >> 20) % 9) * 500 - 2000;
                            script.push_back({S::level, at + (seed >> 8) % 1000, 0, v, other_apart && i > 600 ? -v : v});
                        }
                        if (seed % 211 == 0) script.push_back({S::advance, at, 0, 0, 0});
                    }
                    script.push_back({S::advance, script.back().at + 3 * frame, 0, 0, 0});
                    std::vector<int16_t> pulsed_frames, stepped_frames;
                    pc::Recorder pulsed(rate_hz), stepped(rate_hz);
                    for (pc::Recorder* r : {&pulsed, &stepped}) {
                        r->add_source();
                        r->add_source();
                        r->set_level(0, low, 0);
                    }
                    const auto listen = [&] {
                        pulsed.sink = [&](const int16_t* f, size_t n) { pulsed_frames.insert(pulsed_frames.end(), f, f + 2 * n); };
                        stepped.sink = [&](const int16_t* f, size_t n) { stepped_frames.insert(stepped_frames.end(), f, f + 2 * n); };
                    };
                    if (heard_throughout) listen();
                    for (const Step& step : script) {
                        switch (step.kind) {
                        case S::pulse:
                            pulsed.pulse(0, height, step.at, step.fall);
                            stepped.set_level(0, low + height, step.at);
                            stepped.set_level(0, low, step.fall);
                            break;
                        case S::level:
                            pulsed.set_level(1, step.left, step.right, step.at);
                            stepped.set_level(1, step.left, step.right, step.at);
                            break;
                        case S::advance:
                        case S::listen:
                            pulsed.advance_to(step.at);
                            stepped.advance_to(step.at);
                            if (step.kind == S::listen && !pulsed.sink) listen();
                            break;
                        }
                    }
                    const std::string name = std::string(c.name) + (heard_throughout ? ", heard throughout" : ", heard from an advance on") +
                                             (other_apart ? ", turning stereo" : "") + " at " + std::to_string(rate_hz) + " Hz";
                    ASSERT_GT(stepped_frames.size(), 1000u) << name;
                    ASSERT_EQ(pulsed_frames, stepped_frames) << name;
                }
            }
        }
    }
}

// Through the analog stage too, a pulse is its two level changes: the buffered way of the
// one stage heard (pulses within a frame, across boundaries, more than the buffer holds) and
// the way each change goes alone once a second stage is heard and once the sides are apart
// give the frames of the same levels set one by one, to within the rounding of the floats.
TEST(Recorder, ThroughTheStageAPulseIsItsTwoLevelChanges) {
    const pc::Time sample = pc::kSecond / 44192;
    for (const uint32_t rate_hz : kRatesHz) {
        for (const int other : {0, 1, 2}) {  // none; the card's source, alike or apart, from midway
            std::vector<int16_t> frames[2];
            for (int way = 0; way < 2; ++way) {
                pc::Recorder r(rate_hz, true);
                const int speaker = r.add_source(pc::Output::speaker);
                const int card = r.add_source(pc::Output::card_dac);
                r.sink = [&frames, way](const int16_t* f, size_t n) { frames[way].insert(frames[way].end(), f, f + 2 * n); };
                r.set_level(speaker, -8192, -8192, 1000);
                uint32_t seed = 5;
                for (int i = 0; i < 20000; ++i) {
                    seed = seed * 1103515245u + 12345u;
                    const pc::Time rise = 2000 + static_cast<pc::Time>(i) * sample;
                    // Widths over the whole range up to a sample and a half, so that many cross a frame's end.
                    const pc::Time fall = rise + (static_cast<pc::Time>(seed) * (3 * sample / 2) >> 32);
                    if (way == 0) {
                        r.pulse(speaker, 16384, rise, fall);
                    } else {
                        r.set_level(speaker, 8192, 8192, rise);
                        r.set_level(speaker, -8192, -8192, fall);
                    }
                    if (other != 0 && i > 10000 && i % 7 == 0) {
                        const int32_t v = static_cast<int32_t>(seed >> 20) % 5000;
                        r.set_level(card, v, other == 2 ? -v : v, fall);
                    }
                    if (seed % 300 == 0) r.advance_to(fall);
                }
                r.advance_to(pc::kSecond);
            }
            ASSERT_EQ(frames[0].size(), frames[1].size());
            ASSERT_GT(frames[0].size(), size_t{rate_hz / 4});
            for (size_t i = 0; i < frames[0].size(); ++i) {
                ASSERT_NEAR(frames[0][i], frames[1][i], 1) << rate_hz << " Hz, other " << other << ", frame " << i / 2;
            }
        }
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
        pic.write(0x21, 0x7A);
        for (const PicStep& step : sequence) {
            pic.write(step.port, step.value);
            EXPECT_EQ(pic.expect(), step.expect) << int(step.value);
        }
        EXPECT_EQ(pic.imr(), 0) << "ICW1 clears the mask";
        pic.write(0x21, 0x5A);
        EXPECT_EQ(pic.imr(), 0x5A) << "after the sequence, a data write is the mask";
    }
}

TEST(Pic, AutomaticEoiLeavesNothingInService) {
    for (const uint8_t icw4 : {uint8_t{0x01}, uint8_t{0x03}}) {
        Pic pic;
        for (const uint8_t v : {uint8_t{0x11}, uint8_t{0x08}, uint8_t{0x04}, icw4}) pic.write(v == 0x11 ? 0x20 : 0x21, v);
        pic.raise(0);
        EXPECT_EQ(pic.acknowledge(), 0);
        EXPECT_EQ(pic.vector_base(), 0x08);
        pic.raise(0);
        if (icw4 == 0x03) {
            EXPECT_EQ(pic.isr(), 0);
            EXPECT_EQ(pic.acknowledge(), 0) << "the next timer request is taken at once";
        } else {
            EXPECT_EQ(pic.isr(), 1);
            EXPECT_EQ(pic.acknowledge(), -1) << "blocked until the end of interrupt";
            EXPECT_EQ(pic.irr(), 1) << "a blocked acknowledge leaves the request";
            pic.write(0x20, 0x20);
            EXPECT_EQ(pic.acknowledge(), 0);
        }
    }
}

TEST(Pic, PriorityMaskAndNonSpecificEoi) {
    Pic pic;
    pic.write(0x21, 0);
    pic.raise(7);
    pic.raise(3);
    EXPECT_EQ(pic.acknowledge(), 3);
    EXPECT_EQ(pic.acknowledge(), -1) << "line 7 waits behind line 3 in service";
    pic.raise(0);
    EXPECT_EQ(pic.acknowledge(), 0) << "a higher line interrupts a lower one";
    pic.write(0x20, 0x20);
    EXPECT_EQ(pic.isr(), 0x08) << "the EOI ends the highest line in service";
    pic.write(0x20, 0x20);
    pic.write(0x21, 0x80);
    EXPECT_EQ(pic.acknowledge(), -1) << "masked";
    pic.write(0x21, 0);
    EXPECT_EQ(pic.acknowledge(), 7);
    EXPECT_EQ(pic.isr(), 0x80);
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

// What a timer routine changes about its own interrupt, from inside it, counts from the next
// edge on. With the host's per-interrupt hook installed, the machine takes every edge by its
// whole path; without it, a run of edges at once: both must see the change at the same edge.
struct ServedEdge {
    int routine;
    pc::Time at;
    bool operator==(const ServedEdge&) const = default;
};
std::vector<ServedEdge> g_served;
void (*g_change)() = nullptr;
void first_routine() {
    g_served.push_back({1, pc::Pc::current().now()});
    if (g_served.size() == 3) g_change();
}
void second_routine() { g_served.push_back({2, pc::Pc::current().now()}); }

// The edges first_routine serves in 20 ms of a timer of `period`, edge by edge (`hooked`) or in
// runs, with `change` made from inside the third and `set_up` done before the first.
std::vector<ServedEdge> served_edges(bool hooked, pc::Time period, void (*change)(), void (*set_up)(pc::Pc&)) {
    test::MachineFixture m;
    m.pc.tracing = false;
    if (hooked) m.pc.host().timer_interrupt_served = [] {};
    g_served.clear();
    g_change = change;
    m.pc.dos().set_vector(8, m.pc.register_routine(first_routine));
    m.pc.register_routine(second_routine);
    m.pc.set_interrupt_flag(false);
    test::program_timer(m.pc, static_cast<uint16_t>(period / pc::kPitClock));
    test::init_controller_auto_eoi(m.pc);
    set_up(m.pc);
    m.pc.set_interrupt_flag(true);
    m.pc.spend(20'000 * pc::kMicrosecond);
    return g_served;
}

TEST(Pit, ARoutineThatChangesItsOwnInterruptIsSeenAtTheNextEdge) {
    constexpr pc::Time kPeriod = 100 * pc::kPitClock;
    struct Case {
        const char* name;
        void (*change)();
        size_t served;       // edges served in all; 0: every edge of the run
        int later_routine;   // the routine that serves the edges after the change
        pc::Time next_gap;   // from the edge that changed it to the next
    };
    const Case cases[] = {
        {"masks its line", [] { machine::out8(0x21, 0x01); }, 3, 1, 0},
        {"points its vector elsewhere",
         [] { machine::dos_set_vector(8, machine::interrupt_routine_address(second_routine)); }, 0, 2, kPeriod},
        {"rewrites its vector's offset word alone",
         [] { machine::far_write16({0, 0x20}, machine::interrupt_routine_address(second_routine).offset); }, 0, 2, kPeriod},
        {"loads a new count", [] {
             machine::out8(0x40, 200);
             machine::out8(0x40, 0);
         }, 0, 1, 200 * pc::kPitClock},
        {"makes channel 0 count once", [] {
             machine::out8(0x43, 0x30);
             machine::out8(0x40, 50);
             machine::out8(0x40, 0);
         }, 4, 1, 50 * pc::kPitClock},
        {"asks for normal ends of interrupt and sends none", [] {
             for (const uint8_t v : {uint8_t{0x11}, uint8_t{0x08}, uint8_t{0x04}, uint8_t{0x01}}) machine::out8(v == 0x11 ? 0x20 : 0x21, v);
         }, 4, 1, kPeriod},
    };
    for (const Case& c : cases) {
        std::vector<ServedEdge> served[2];
        for (const bool hooked : {false, true}) served[hooked] = served_edges(hooked, kPeriod, c.change, [](pc::Pc&) {});
        const std::vector<ServedEdge>& s = served[false];
        EXPECT_EQ(s, served[true]) << c.name << ": edge by edge and at once";
        ASSERT_GE(s.size(), c.served == 0 ? 100u : c.served) << c.name;
        if (c.served != 0) {
            EXPECT_EQ(s.size(), c.served) << c.name;
        }
        EXPECT_EQ(s[1].at - s[0].at, kPeriod) << c.name;
        if (s.size() > 3) {
            EXPECT_EQ(s[3].at - s[2].at, c.next_gap) << c.name;
            EXPECT_EQ(s[3].routine, c.later_routine) << c.name;
            EXPECT_EQ(s.back().routine, c.later_routine) << c.name;
        }
    }
}

// A request that a timer routine lets through, by unmasking its line, is taken as soon as the
// routine has returned, at that edge's moment: in a run of edges as edge by edge.
void note_key_line() { g_served.push_back({3, pc::Pc::current().now()}); }

TEST(Pit, ARequestARoutineUnmasksIsTakenRightAfterIt) {
    constexpr pc::Time kPeriod = 100 * pc::kPitClock;
    std::vector<ServedEdge> served[2];
    for (const bool hooked : {false, true}) {
        served[hooked] = served_edges(hooked, kPeriod, [] { machine::out8(0x21, 0x00); }, [](pc::Pc& pc) {
            pc.dos().set_vector(9, pc.register_routine(note_key_line));
            pc.port_out(0x21, 0x02);  // the keyboard's line masked, so that its request waits
            pc.keyboard().schedule(pc.now() + kPeriod * 3 / 2, pc::Keyboard::kEscapeMake);
        });
    }
    const std::vector<ServedEdge>& s = served[false];
    EXPECT_EQ(s, served[true]) << "edge by edge and at once";
    ASSERT_GT(s.size(), 5u);
    EXPECT_EQ(s[3], (ServedEdge{3, s[2].at})) << "the key's request after the routine that unmasked it";
    EXPECT_EQ(s[4], (ServedEdge{1, s[2].at + kPeriod}));
}

// A routine that stands for the player: it reads a row every seventh edge and counts it.
uint32_t g_rows = 0;
pc::Time s_key_at = 0;
int g_edges = 0;
void read_a_row_now_and_then() {
    if (++g_edges % 7 == 0) ++g_rows;
}

TEST(Machine, AWatchedCountIsSeenAfterEachInterruptThatMovedIt) {
    // The watch is called after exactly the interrupts that moved the count, at their moment,
    // whether the machine takes the edges in a run or (with the per-interrupt hook) one by one;
    // a watch that schedules a key from inside a run sees it taken as on the whole path.
    constexpr uint16_t kDivisor = 100;
    struct Seen {
        std::vector<std::pair<pc::Time, uint32_t>> calls;
        uint64_t served;
        std::vector<pc::Time> keys;
        bool operator==(const Seen&) const = default;
    } seen[2];
    for (const bool hooked : {false, true}) {
        test::MachineFixture m;
        m.pc.tracing = false;
        if (hooked) m.pc.host().timer_interrupt_served = [] {};
        g_rows = 5;  // as after an earlier playback: only moves count
        g_edges = 0;
        Seen& s = seen[hooked];
        m.pc.watch_count(&g_rows, [&] {
            s.calls.emplace_back(m.pc.now(), g_rows);
            if (g_rows == 9) m.pc.keyboard().schedule(m.pc.now(), pc::Keyboard::kEscapeMake);
        });
        m.pc.dos().set_vector(8, m.pc.register_routine(read_a_row_now_and_then));
        m.pc.dos().set_vector(9, m.pc.register_routine([] { s_key_at = pc::Pc::current().now(); }));
        m.pc.set_interrupt_flag(false);
        test::program_timer(m.pc, kDivisor);
        test::init_controller_auto_eoi(m.pc);
        m.pc.set_interrupt_flag(true);
        s_key_at = 0;
        m.pc.spend(10'000 * pc::kMicrosecond);
        s.served = m.pc.timer_interrupts_served();
        s.keys.push_back(s_key_at);
        m.pc.watch_count(nullptr, nullptr);
        m.pc.spend(1'000 * pc::kMicrosecond);
        EXPECT_EQ(s.calls.size(), s.served / 7) << "no call once the watch ended";
    }
    EXPECT_TRUE(seen[0] == seen[1]) << "in a run and edge by edge";
    const Seen& s = seen[0];
    ASSERT_EQ(s.calls.size(), s.served / 7);
    for (size_t i = 0; i < s.calls.size(); ++i) {
        EXPECT_EQ(s.calls[i].second, 6 + i);
        EXPECT_EQ(s.calls[i].first - s.calls[0].first, 7 * i * kDivisor * pc::kPitClock) << i;
    }
    EXPECT_EQ(s.keys[0], s.calls[3].first) << "the key scheduled by the watch is taken at once";
}

TEST(Bios, TimerRoutineCountsTheTickWord) {
    test::MachineFixture m;
    m.pc.port_out(0x21, 0);
    m.pc.spend(10 * pc::kSecond);
    EXPECT_NEAR(m.pc.memory().read16(0x40, 0x6C), 182, 1);
    EXPECT_EQ(m.pc.pic().isr(), 0) << "the BIOS routine ends its interrupt";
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
        test::program_timer(m.pc, 19);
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

}  // namespace
