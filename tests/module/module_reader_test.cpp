// The module reader on real file bytes: layouts, pattern counts, lengths, loops, tails and the
// 64 KiB of a block. Files beyond the format's limits and memory that runs out are in
// module_limits_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "src/module/module.h"
#include "tests/module/module_builder.h"
#include "tests/module/module_rig.h"

namespace test {
namespace {

// ---- layouts

struct LayoutCase {
    const char* signature;  // the four bytes at file offset 1080
    bool long_layout;
};

TEST(ModuleReader, TheSignatureAt1080ChoosesTheLayout) {
    // The match is exact: a change of case or a trailing space already means the short layout. The
    // last case is four zero bytes, which is why the strings here are built with an explicit
    // length of 4; from the pointer alone they would end at the first zero.
    const std::vector<LayoutCase> cases = {{"M.K.", true}, {"FLT4", true}, {"M!K!", false}, {"4CHN", false},
                                           {"m.k.", false}, {"M.K ", false}, {"\0\0\0\0", false}};
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(std::string(c.signature, 4));
        ModuleRig rig;
        ModuleBuilder module;
        module.long_layout = c.long_layout;
        module.signature = std::string(c.signature, 4);
        module.song_length = 2;
        module.orders[1] = 1;
        module.instruments[0] = instrument(ramp(64), 40);
        // Instrument 15 is the last one both layouts have. Its sample comes out right only if the
        // reader found the end of the patterns and stepped over the 64 bytes of instrument 1
        // first.
        module.instruments[14] = instrument(ramp(16, 0x90), 15);
        if (c.long_layout) module.instruments[30] = instrument(ramp(32, 100), 31);
        // Two patterns behind a 600-byte header make at least 2648 bytes, so offsets 1080 to 1083
        // exist in the short layout too. They fall in pattern 0, which leaves pattern 1 as built
        // for the comparison below.
        std::vector<uint8_t> file = module.bytes();
        // A short-layout file holds pattern bytes at 1080; make them look like a signature.
        std::copy(c.signature, c.signature + 4, file.begin() + 1080);
        ASSERT_TRUE(rig.load(file));

        EXPECT_EQ(ModuleHeader.song_length, 2);
        EXPECT_EQ(ModuleHeader.orders[1], 1);
        EXPECT_EQ(rig.bytes(PatternMemory, 1024, 1024), pattern_bytes(1));
        EXPECT_EQ(rig.sample(1, 0, 64), ramp(64));
        EXPECT_EQ(InstrumentTables.default_volume[0], 40);
        EXPECT_EQ(rig.sample(15, 0, 16), ramp(16, 0x90));
        if (c.long_layout) {
            EXPECT_EQ(rig.sample(31, 0, 32), ramp(32, 100));
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(ModuleHeader.signature), 4), std::string(c.signature, 4));
        } else {
            for (int n = 16; n <= 31; ++n) expect_empty(n);
            EXPECT_EQ(std::vector<uint8_t>(ModuleHeader.signature, ModuleHeader.signature + 4), std::vector<uint8_t>(4, 0));
            // Offset 1080 of the file is offset 480 of the first pattern here. Finding the planted
            // byte there shows that the reader put it back among the pattern data after looking at
            // it as a signature.
            EXPECT_EQ(rig.bytes(PatternMemory, 0, 1024)[1080 - 600], c.signature[0]);
        }
    }
}

// A file that ends inside its header or its patterns has no song, only silence: refused, with
// nothing held. One that holds its patterns but ends in its samples still plays what it has.
TEST(ModuleReader, AFileCutInsideItsHeaderOrPatternsIsRefused) {
    ModuleBuilder module;
    module.song_length = 2;
    module.orders[1] = 1;
    // Entry 70 makes the file hold 71 patterns, so they end at 1084 + 71 * 1024 = 73788 in the
    // long layout and at 600 + 71 * 1024 = 73304 in the short one.
    module.orders[100] = 70;  // unplayed, and skipped: its patterns are in the file all the same
    module.instruments[0] = instrument(ramp(100, 1));
    const std::vector<uint8_t> whole = module.bytes();
    ModuleBuilder short_layout = module;
    short_layout.long_layout = false;
    const std::vector<uint8_t> whole_short = short_layout.bytes();
    struct Cut {
        const char* name;
        // A reference, so the table copies no file; whole and whole_short must outlive the cases.
        const std::vector<uint8_t>& file;
        size_t kept;
        ModuleFailure failure;  // none: it loads
    };
    constexpr ModuleFailure header = ModuleFailure::too_short, patterns = ModuleFailure::patterns_cut;
    const std::vector<Cut> cuts = {
        {"empty", whole, 0, header},
        {"in the title", whole, 20, header},
        // Without its signature it reads as the 15-instrument layout, whose header it holds.
        {"in the header, before the signature", whole, 1000, patterns},
        {"in the first pattern", whole, 1084 + 100, patterns},
        {"in a skipped pattern", whole, 1084 + 71 * 1024 - 1, patterns},
        {"at the end of the patterns", whole, 1084 + 71 * 1024, ModuleFailure::none},
        {"in the sample", whole, whole.size() - 1, ModuleFailure::none},
        {"15 instruments: in the header", whole_short, 599, header},
        {"15 instruments: in a pattern", whole_short, 600 + 1024, patterns},
        {"15 instruments: whole", whole_short, whole_short.size(), ModuleFailure::none},
    };
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.name);
        ModuleRig rig;
        const std::vector<uint8_t> file(c.file.begin(), c.file.begin() + c.kept);
        // Loading must succeed exactly where no failure is named, so the two cuts at or behind the
        // end of the patterns count as successes although the sample is short.
        EXPECT_EQ(rig.load(file), c.failure == ModuleFailure::none);
        if (c.failure == ModuleFailure::none) continue;
        EXPECT_EQ(module_failure, c.failure);
        // The zero block count matters most for the pattern cuts, where the header was good and
        // only the patterns ran out: nothing taken on the way may stay behind.
        EXPECT_EQ(rig.blocks_held(), 0u);
        EXPECT_EQ(PatternMemory, 0);
        EXPECT_EQ(ModuleHeader.song_length, 0);
    }
}

// ---- lengths and loops

struct LoopCase {
    const char* name;
    bool long_layout;
    uint16_t length_words, loop_start, loop_length;  // as stored
    // Both in bytes, whatever the layout. The end is start plus clipped length, or kNoLoop; the
    // length is still expected in its converted form when there is no loop.
    uint16_t want_loop_length, want_loop_end;
};

// With 70 words the sample has 140 bytes. A loop from 100 for 60 would end at 160, so its length
// becomes 40 and its end 140. A loop counts only if it ends beyond byte 2: 0 + 2 and 1 + 1 are
// none, 2 + 2 is one. In 16 bits 100 + 65500 would wrap to 64, so the sum needs more room before
// it is clipped.
TEST(ModuleReader, LoopsInBytesOrWordsClippedToTheSample) {
    const std::vector<LoopCase> cases = {
        {"15 instruments: bytes", false, 200, 100, 50, 50, 150},
        {"31 instruments: words", true, 200, 100, 50, 100, 300},
        {"clipped", false, 70, 100, 60, 40, 140},
        {"clipped, in words", true, 70, 50, 30, 40, 140},
        {"loop of bytes 0..1 is none", false, 70, 0, 2, 2, kNoLoop},
        {"loop start 0 length 0", false, 70, 0, 0, 0, kNoLoop},
        {"two bytes from 2 loop", false, 70, 2, 2, 2, 4},
        {"ends at 2", false, 70, 1, 1, 1, kNoLoop},
        // Beyond the format's limits: a loop the mixer could never leave or never reach.
        {"length 0 further in", false, 70, 10, 0, 0, kNoLoop},
        {"starts at the sample end", false, 70, 140, 10, 10, kNoLoop},
        {"starts past the sample end", true, 70, 100, 10, 20, kNoLoop},
        {"end beyond 16 bits is clipped, not wrapped", false, 70, 100, 65500, 40, 140},
        {"words beyond 16 bits", true, 70, 60000, 60000, (uint16_t)120000, kNoLoop},
    };
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(c.name);
        ModuleRig rig;
        ModuleBuilder module;
        module.long_layout = c.long_layout;
        // The data is exactly as long as the stored length says, so a loop is clipped by the
        // sample's own length and not by the end of the file.
        module.instruments[0] = looped(ramp(2u * c.length_words), c.loop_start, c.loop_length);
        ASSERT_TRUE(rig.load(module));
        EXPECT_EQ(InstrumentTables.sample_length[0], 2 * c.length_words);
        EXPECT_EQ(InstrumentTables.loop_length[0], c.want_loop_length);
        EXPECT_EQ(InstrumentTables.loop_end[0], c.want_loop_end);
        // The header keeps the record as the file holds it.
        EXPECT_EQ(stored(ModuleHeader.instruments[0].length), c.length_words);
        // Doubling and clipping may reach only InstrumentTables. A reader that converted the
        // header in place would fail here in the cases with words or a clipped loop.
        EXPECT_EQ(stored(ModuleHeader.instruments[0].loop_start), c.loop_start);
        EXPECT_EQ(stored(ModuleHeader.instruments[0].loop_length), c.loop_length);
    }
}

TEST(ModuleReader, TheLengthWordIsBigEndianWords) {
    ModuleRig rig;
    ModuleBuilder module;
    module.instruments[0] = instrument(ramp(512));
    // 0x0100 is 256 words, the 512 bytes given above. With its bytes swapped it would read as 1
    // word, a sample of 2 bytes.
    module.instruments[0].length_words = 0x0100;
    ASSERT_TRUE(rig.load(module));
    EXPECT_EQ(InstrumentTables.sample_length[0], 512);
    EXPECT_EQ(rig.sample(1, 0, 512), ramp(512));
}

TEST(ModuleReader, EmptyInstrumentsTakeNoBlockAndNoFileBytes) {
    ModuleRig rig;
    ModuleBuilder module;
    // Empty instruments stand before and between the two filled ones. If one of them used up file
    // bytes, the samples behind it would come out shifted.
    module.instruments[1] = instrument(ramp(8, 50));
    module.instruments[3] = instrument(ramp(6, 200));
    ASSERT_TRUE(rig.load(module));
    EXPECT_EQ(InstrumentTables.sample_block[0], 0);
    EXPECT_EQ(InstrumentTables.sample_block[2], 0);
    EXPECT_EQ(rig.sample(2, 0, 8), ramp(8, 50));
    EXPECT_EQ(rig.sample(4, 0, 6), ramp(6, 200));
    EXPECT_EQ(rig.blocks_held(), 3u) << "patterns and two samples";
}

// ---- pattern count

struct OrderCase {
    const char* name;
    uint8_t song_length;
    std::vector<std::pair<int, uint8_t>> entries;  // (index, pattern)
    size_t want_patterns;
};

TEST(ModuleReader, EveryOrderEntryCountsForThePatterns) {
    const std::vector<OrderCase> cases = {
        {"played entries", 3, {{0, 0}, {1, 5}, {2, 2}}, 6},
        {"an unplayed entry", 3, {{0, 0}, {1, 5}, {2, 2}, {100, 9}}, 10},
        {"the last entry", 1, {{127, 3}}, 4},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        ModuleRig rig;
        ModuleBuilder module;
        module.song_length = c.song_length;
        for (const auto& [index, pattern] : c.entries) module.orders[index] = pattern;
        module.instruments[0] = instrument(ramp(100, 7));
        ASSERT_TRUE(rig.load(module));
        // A pattern of 1024 bytes fills 64 paragraphs, and the block is one paragraph larger than
        // its patterns: 6 patterns give 385.
        EXPECT_EQ(rig.paragraphs_of(PatternMemory), c.want_patterns * 64 + 1);
        for (size_t p = 0; p < c.want_patterns; ++p) EXPECT_EQ(rig.bytes(PatternMemory, 1024 * p, 1024), pattern_bytes(p)) << p;
        // Counting only the played entries would give 6 patterns instead of 10 in the second case,
        // and the sample would then be read from pattern bytes.
        EXPECT_EQ(rig.sample(1, 0, 100), ramp(100, 7)) << "the samples follow the last pattern";
    }
}

// ---- tails

TEST(ModuleReader, ASampleWithoutALoopEndsInItsLastByte) {
    ModuleRig rig;
    ModuleBuilder module;
    std::vector<uint8_t> data = ramp(10, 0xF0);
    // A last byte out of line with the ramp shows that the tail repeats this byte and does not
    // carry the ramp on.
    data.back() = 0x05;
    module.instruments[0] = instrument(data);
    ASSERT_TRUE(rig.load(module));
    EXPECT_EQ(rig.sample(1, 0, 10), data);
    EXPECT_EQ(rig.sample(1, 10, kSampleTailBytes), std::vector<uint8_t>(kSampleTailBytes, 0x05));
    EXPECT_GE(rig.paragraphs_of(InstrumentTables.sample_block[0]) * 16, 10u + kSampleTailBytes);
}

TEST(ModuleReader, ALoopGoesOnThroughTheTailOverTheBytesBehindIt) {
    ModuleRig rig;
    ModuleBuilder module;
    module.long_layout = false;
    // The loop covers bytes 10 to 13 of 40, so the tail starts at 14 and replaces sample bytes
    // that can never be played. It reads 0x4B, 0x4C, 0x4D, 0x4E and then 0x4B again.
    module.instruments[0] = looped(ramp(40, 0x41), 10, 4);
    ASSERT_TRUE(rig.load(module));
    ASSERT_EQ(InstrumentTables.loop_end[0], 14);
    EXPECT_EQ(rig.sample(1, 0, 14), ramp(14, 0x41));
    const std::vector<uint8_t> tail = rig.sample(1, 14, kSampleTailBytes);
    for (size_t j = 0; j < tail.size(); ++j) ASSERT_EQ(tail[j], 0x41 + 10 + j % 4) << j;
}

TEST(ModuleReader, AClippedLoopContinuesFromItsStart) {
    ModuleRig rig;
    ModuleBuilder module;
    module.long_layout = false;
    // The loop is clipped from 60 bytes to 40, and the tail must repeat with the clipped length:
    // its byte 40 is sample byte 100 again.
    module.instruments[0] = looped(ramp(140), 100, 60);
    ASSERT_TRUE(rig.load(module));
    const std::vector<uint8_t> tail = rig.sample(1, 140, kSampleTailBytes);
    for (size_t j = 0; j < tail.size(); ++j) ASSERT_EQ(tail[j], ramp(140)[100 + j % 40]) << j;
}

// The tail must outlast the longest tick: tempo 32 with a voice at period 111. A voice reads
// up to one tick's advance past an end, and a stopped one keeps the byte it stopped on.
TEST(ModuleReader, TheTailOutlastsTheSlowestTempoAtTheHighestNote) {
    for (const uint32_t divisor : {299, 150, 100, 75, 60, 50, 43, 38, 34, 27, 19}) {
        const uint32_t rate = 1193180 / divisor;
        const uint32_t q = 3579000 / 111;
        // The step is 16.16 fixed point: whole sample bytes per output sample above, the fraction
        // below. The 32-bit product holds, since the remainder is at most q = 32243 and 32243 *
        // 65536 is below 2^32.
        const uint64_t step = (uint64_t{q / rate} << 16) + (q % rate) * 65536 / rate;
        const uint64_t samples = rate * 60 / (32 * 24);
        // For divisor 299 the rate is 3990, the step 529593 and the tick 311 samples, which gives
        // 2514 bytes. The other divisors land close by, because a higher rate means more but
        // smaller steps.
        const uint64_t farthest = (samples * step + 0xFFFF) >> 16;  // with any fraction already mixed
        EXPECT_LT(farthest, kSampleTailBytes) << "divisor " << divisor;
    }
}

// ---- the 64 KiB of a block

struct EdgeCase {
    const char* name;
    uint16_t length_words, loop_start_words, loop_length_words;
    uint32_t tail_start;  // where the tail begins in the block
};

TEST(ModuleReader, TheTailStopsAtOffset65535) {
    // 64000 bytes leave 1536 for the tail and 65534 leave 2, both less than a full tail, so each
    // of these blocks is expected at the limit of 4096 paragraphs.
    const std::vector<EdgeCase> cases = {
        {"unlooped, 1536 bytes of room", 32000, 0, 0, 64000},
        {"unlooped, the longest sample", 32767, 0, 0, 65534},
        {"looped to the end", 32767, 32000, 767, 65534},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        ModuleRig rig;
        ModuleBuilder module;
        module.instruments[0] = looped(ramp(2u * c.length_words), c.loop_start_words, c.loop_length_words);
        // A second sample is loaded after the full block, so that a tail running over its end has
        // something to damage.
        module.instruments[1] = instrument(ramp(30, 9));
        ASSERT_TRUE(rig.load(module));
        const uint16_t block = InstrumentTables.sample_block[0];
        const std::vector<uint8_t> data = ramp(2u * c.length_words);
        const uint32_t loop_start = 2u * c.loop_start_words;
        const uint32_t loop_length = 2u * c.loop_length_words;
        EXPECT_EQ(rig.paragraphs_of(block), std::min<uint32_t>(4096, (c.tail_start + kSampleTailBytes + 15) / 16 + 1));
        // The counter has 32 bits because a 16-bit one could never reach 65536 and the loop would
        // not end.
        for (uint32_t at = c.tail_start; at < 65536; ++at) {
            // In the looped case the last two bytes, 65534 and 65535, repeat data[64000] and
            // data[64001]. Without a loop the length is 0, and the test on it also keeps the
            // remainder from dividing by zero.
            const uint8_t want = loop_length ? data[loop_start + (at - c.tail_start) % loop_length] : data.back();
            ASSERT_EQ(rig.byte(block, at), want) << at;
        }
        EXPECT_EQ(rig.sample(2, 0, 30), ramp(30, 9)) << "the next block is whole";
        EXPECT_NO_THROW(rig.m.pc.dos().blocks()) << "the arena behind the block is intact";
    }
}

}  // namespace
}  // namespace test
