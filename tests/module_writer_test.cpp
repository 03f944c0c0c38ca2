// The module writer: the bytes it writes for a tiny song, read at their file offsets, and the
// modules it refuses to write.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tools/music/module_writer.h"

namespace {

using music::Cell;
using music::Module;

// Two patterns, orders 1 0 1; instrument 1 a 4-byte one-shot, instrument 3 an 8-byte sample
// looping over bytes 2..5.
Module tiny_module() {
    Module module;
    module.title = "tiny";
    module.instruments[0].name = "one";
    module.instruments[0].volume = 40;
    // Sample lengths are even, as the header counts them in words. The negative value shows that
    // signed samples are stored as two's complement bytes.
    module.instruments[0].data = {1, 2, 3, -4};
    module.instruments[2].name = "three";
    module.instruments[2].volume = 64;
    module.instruments[2].data = {10, 11, 12, 13, 14, 15, 16, -17};
    module.instruments[2].loop_start_bytes = 2;
    module.instruments[2].loop_length_bytes = 4;
    module.orders = {1, 0, 1};
    // The size has to agree with the orders above: the highest entry is 1, so exactly patterns 0
    // and 1 must exist or the writer refuses the module.
    module.patterns.resize(2);
    module.patterns[0].at(0, 0) = Cell{428, 1, 0xC, 0x40};
    // Row and channel count from 0 here, so this is the last cell of the pattern. Instrument 17
    // needs both nibbles of its number, which a cell keeps in two different bytes.
    module.patterns[1].at(63, 3) = Cell{113, 17, 0xB, 0x02};
    module.patterns[1].at(5, 2) = Cell{856, 0, 0xF, 0x7D};
    return module;
}

// For modules that must be accepted: a refusal fails the test and shows the writer's reason, but
// the caller still goes on with whatever bytes there are.
std::vector<uint8_t> written(const Module& module) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(music::write_module(module, bytes, error)) << error;
    return bytes;
}

// Words are stored high byte first: 0x01 0xAC reads as 428. Both bytes at this offset must lie
// inside the file.
uint16_t word_at(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

TEST(ModuleWriter, HeaderHoldsTitleInstrumentWordsOrdersAndSignature) {
    const std::vector<uint8_t> bytes = written(tiny_module());
    // The header, two patterns of 1024 bytes and the 4 + 8 sample bytes; empty instruments add
    // nothing. Stopping here on a wrong size keeps the fixed offsets below within the data.
    ASSERT_EQ(bytes.size(), 1084u + 2 * 1024 + 4 + 8);
    // The explicit length 5 makes the zero byte part of the comparison; without it the expected
    // string would end after the y.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 5), std::string("tiny\0", 5));

    struct Record {
        int instrument;
        const char* name;
        uint16_t length_words, volume, loop_start_words, loop_length_words;
    };
    const Record records[] = {
        {1, "one", 2, 40, 0, 1},    // no loop: start 0, one word
        {2, "", 0, 0, 0, 1},        // empty
        {3, "three", 4, 64, 1, 2},  // loop of bytes 2..5 in words
    };
    for (const Record& want : records) {
        // The title takes 20 bytes and each record 30, so instrument 3 starts at 20 + 60 = 80.
        const size_t at = 20 + 30 * (want.instrument - 1);
        SCOPED_TRACE("instrument " + std::to_string(want.instrument));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[at])), want.name);
        EXPECT_EQ(word_at(bytes, at + 22), want.length_words);
        EXPECT_EQ(bytes[at + 24], 0);  // finetune
        EXPECT_EQ(bytes[at + 25], want.volume);
        EXPECT_EQ(word_at(bytes, at + 26), want.loop_start_words);
        EXPECT_EQ(word_at(bytes, at + 28), want.loop_length_words);
    }
    EXPECT_EQ(bytes[950], 3);
    EXPECT_EQ(bytes[951], 0x7F) << "the restart byte of a file with the M.K. tag";
    EXPECT_EQ(bytes[952], 1);
    EXPECT_EQ(bytes[953], 0);
    EXPECT_EQ(bytes[954], 1);
    // The order table has 128 bytes whatever the song's length: it starts at 952 and ends where
    // the tag begins, at 1080. The entries after the song must be zero.
    for (int i = 3; i < 128; ++i) EXPECT_EQ(bytes[952 + i], 0) << "order entry " << i;
    EXPECT_EQ(std::string(bytes.begin() + 1080, bytes.begin() + 1084), "M.K.");
}

TEST(ModuleWriter, PatternCellsPackPeriodInstrumentEffectAndParameter) {
    const std::vector<uint8_t> bytes = written(tiny_module());
    struct Case {
        int pattern, row, channel;
        uint8_t b0, b1, b2, b3;
    };
    // In the second case the period 113 is 0x071 and the instrument 17 is 0x11. Byte 0 joins the
    // instrument's high nibble and the period's top digit to 0x10, byte 1 is 0x71, and byte 2
    // joins the instrument's low nibble and effect B to 0x1B.
    const Case cases[] = {
        {0, 0, 0, 0x01, 0xAC, 0x1C, 0x40},   // 428, instrument 1, C40
        {1, 63, 3, 0x10, 0x71, 0x1B, 0x02},  // 113, instrument 17: high nibble in byte 0
        {1, 5, 2, 0x03, 0x58, 0x0F, 0x7D},   // 856, no instrument, F7D
        {0, 1, 0, 0x00, 0x00, 0x00, 0x00},   // empty
    };
    for (const Case& c : cases) {
        const size_t at = 1084 + 1024 * c.pattern + 16 * c.row + 4 * c.channel;
        SCOPED_TRACE("pattern " + std::to_string(c.pattern) + " row " + std::to_string(c.row) +
                     " channel " + std::to_string(c.channel + 1));
        EXPECT_EQ(bytes[at], c.b0);
        EXPECT_EQ(bytes[at + 1], c.b1);
        EXPECT_EQ(bytes[at + 2], c.b2);
        EXPECT_EQ(bytes[at + 3], c.b3);
    }
}

TEST(ModuleWriter, SampleDataFollowsThePatternsInInstrumentOrder) {
    const std::vector<uint8_t> bytes = written(tiny_module());
    const std::vector<uint8_t> samples(bytes.begin() + 1084 + 2048, bytes.end());
    // Instrument 2 is empty, so the data of 3 follows that of 1 with no gap. As bytes, -4 is 256 -
    // 4 = 0xFC and -17 is 0xEF.
    const std::vector<uint8_t> want = {1, 2, 3, 0xFC, 10, 11, 12, 13, 14, 15, 16, 0xEF};
    EXPECT_EQ(samples, want);
}

struct Limit {
    const char* what;
    std::function<void(Module&)> change;
    const char* error;  // a part of the refusal; nullptr: the module is still written
};

TEST(ModuleWriter, RefusesModulesBeyondThePlayersLimits) {
    // The three helpers each return a change to apply later. This one fills a cell that is empty
    // in the tiny module, so the cell under test is the only difference from a module the writer
    // accepts.
    auto cell = [](Cell value) { return [value](Module& m) { m.patterns[0].at(7, 1) = value; }; };
    auto sample = [](size_t bytes) {
        return [bytes](Module& m) { m.instruments[4].data.assign(bytes, 0); };
    };
    // Instrument 3 has 8 bytes: a loop of 4 from byte 4 ends exactly at 8 and passes, while one of
    // 6 would end at 10.
    auto loop = [](uint32_t start, uint32_t length) {
        return [start, length](Module& m) {
            m.instruments[2].loop_start_bytes = start;
            m.instruments[2].loop_length_bytes = length;
        };
    };
    // Many limits are tested from both sides, with the last accepted value next to the first
    // refused one. Where patterns are added the orders change too, so that the highest entry still
    // names the last pattern and no other rule can refuse the module first. A loop of bytes 0 and
    // 1 is refused because it would be stored as start 0, length one word, the same as no loop.
    const Limit limits[] = {
        {"65 patterns", [](Module& m) { m.patterns.resize(65); m.orders = {64}; }, "65 patterns"},
        {"64 patterns", [](Module& m) { m.patterns.resize(64); m.orders = {63, 0}; }, nullptr},
        {"order names a missing pattern", [](Module& m) { m.orders = {0, 2}; }, "names pattern 2"},
        {"pattern beyond the highest entry", [](Module& m) { m.orders = {0, 0}; }, "pattern 1 is written"},
        {"no order entries", [](Module& m) { m.orders.clear(); }, "order entries"},
        {"129 order entries", [](Module& m) { m.orders.assign(129, 1); m.orders[0] = 0; }, "order entries"},
        {"odd sample", sample(5), "odd"},
        {"65536-byte sample", sample(65536), "at most 65534"},
        {"65534-byte sample", sample(65534), nullptr},
        {"loop past the sample end", loop(4, 6), "past the sample"},
        {"loop to the sample end", loop(4, 4), nullptr},
        {"loop ending at byte 2", loop(0, 2), "above 2"},
        {"loop start without length", loop(2, 0), "without a loop length"},
        {"default volume 65", [](Module& m) { m.instruments[0].volume = 65; }, "volume"},
        {"title of 21 bytes", [](Module& m) { m.title = std::string(21, 'x'); }, "title"},
        {"period not a note", cell({429, 0, 0, 0}), "period 429"},
        {"period above the notes", cell({1712, 0, 0, 0}), "period 1712"},
        {"instrument 32", cell({0, 32, 0, 0}), "instrument 32"},
        {"instrument 31", cell({0, 31, 0, 0}), nullptr},
        {"effect 7", cell({0, 0, 0x7, 0x11}), "effect 7"},
        {"effect 8", cell({0, 0, 0x8, 0x11}), "effect 8"},
        {"effect E", cell({0, 0, 0xE, 0x11}), "effect 14"},
        {"effect 16", cell({0, 0, 0x10, 0}), "effect 16"},
        {"tempo 79", cell({0, 0, 0xF, 79}), "tempo 79"},
        {"tempo 80", cell({0, 0, 0xF, 80}), nullptr},
        {"speed 31", cell({0, 0, 0xF, 31}), nullptr},
        {"break to row 64", cell({0, 0, 0xD, 64}), "row 64"},
        {"break to row 63", cell({0, 0, 0xD, 63}), nullptr},
    };
    for (const Limit& limit : limits) {
        SCOPED_TRACE(limit.what);
        // Each case starts from a new valid module, so changes do not add up.
        Module module = tiny_module();
        limit.change(module);
        std::vector<uint8_t> bytes;
        std::string error;
        const bool ok = music::write_module(module, bytes, error);
        if (limit.error == nullptr) {
            EXPECT_TRUE(ok) << error;
        } else {
            EXPECT_FALSE(ok);
            // A part of the message is enough, which also makes sure that the module was refused
            // for the intended reason and not for another.
            EXPECT_NE(error.find(limit.error), std::string::npos) << error;
        }
    }
}

TEST(ModuleWriter, NamesThePlaceOfABadCell) {
    Module module = tiny_module();
    module.patterns[1].at(12, 2) = Cell{0, 0, 0x8, 0};
    // Here the whole message counts. Pattern and row are given from 0 but the channel from 1, so
    // channel index 2 is reported as channel 3. The effect is refused even though its parameter is
    // 0.
    EXPECT_EQ(music::check_module(module), "pattern 1 row 12 channel 3: effect 8 is not played by the player");
}

}  // namespace
