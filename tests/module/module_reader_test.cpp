// The module reader on real file bytes: layouts, pattern counts, lengths, loops, tails, the
// 64 KiB limit, files that break the format's limits, memory that runs out, and giving it back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "src/intro/intro.h"
#include "src/module/module.h"
#include "tests/module/module_builder.h"
#include "tests/support/machine_fixture.h"

namespace {

using test::ModuleBuilder;
using test::ramp;

constexpr uint8_t kStale = 0xAA;

pc::Config in_dir(const test::TempDir& dir) {
    pc::Config config;
    config.dos_dir = dir.path.string();
    return config;
}

// A fresh machine whose program has made room, as the intro does at start-up, with every free
// byte set to a value that a fresh DOS block might hold.
struct Rig {
    test::TempDir dir;
    test::MachineFixture m{in_dir(dir)};
    uint16_t free_at_start = 0;

    Rig() {
        m.pc.dos().resize(m.pc.dos().prefix_segment(), program_paragraphs());
        for (const pc::Dos::Block& block : m.pc.dos().blocks()) {
            if (block.owner != 0) continue;
            const uint32_t start = pc::linear(block.segment, 0);
            std::fill_n(m.pc.memory().bytes.begin() + start, block.paragraphs * 16u, kStale);
        }
        free_at_start = m.pc.dos().largest_free_block();
    }
    bool load(const std::vector<uint8_t>& bytes) {
        dir.write("m.mod", bytes);
        return load_module("m.mod");
    }
    bool load(const ModuleBuilder& module) { return load(module.bytes()); }
    uint8_t byte(uint16_t segment, uint32_t offset) { return m.pc.memory().read8(segment * 16u + offset); }
    std::vector<uint8_t> bytes(uint16_t segment, uint32_t offset, size_t count) {
        std::vector<uint8_t> out(count);
        for (size_t i = 0; i < count; ++i) out[i] = byte(segment, offset + i);
        return out;
    }
    // Instrument n counted from 1, as in pattern cells.
    std::vector<uint8_t> sample(int n, uint32_t offset, size_t count) {
        return bytes(InstrumentTables.sample_block[n - 1], offset, count);
    }
    uint32_t paragraphs_of(uint16_t segment) {
        for (const pc::Dos::Block& block : m.pc.dos().blocks()) {
            if (block.segment == segment) return block.paragraphs;
        }
        return 0;
    }
    // Blocks the program holds besides its own.
    size_t blocks_held() {
        const auto blocks = m.pc.dos().blocks();
        return static_cast<size_t>(std::count_if(blocks.begin(), blocks.end(), [&](const pc::Dos::Block& b) {
            return b.owner == m.pc.dos().prefix_segment() && b.segment != m.pc.dos().prefix_segment();
        }));
    }
};

std::vector<uint8_t> pattern_bytes(size_t pattern) {
    std::vector<uint8_t> out(1024);
    for (size_t i = 0; i < 1024; ++i) out[i] = test::pattern_byte(pattern, i);
    return out;
}

// A word of a record in the header, read back as the big-endian number the file stores.
uint16_t stored(uint16_t word) { return static_cast<uint16_t>(word << 8 | word >> 8); }

void expect_empty(int n) {
    EXPECT_EQ(InstrumentTables.sample_block[n - 1], 0) << n;
    EXPECT_EQ(InstrumentTables.sample_length[n - 1], 0) << n;
    EXPECT_EQ(InstrumentTables.default_volume[n - 1], 0) << n;
    EXPECT_EQ(InstrumentTables.loop_length[n - 1], 0) << n;
    EXPECT_EQ(InstrumentTables.loop_end[n - 1], kNoLoop) << n;
}

// ---- layouts

struct LayoutCase {
    const char* signature;  // the four bytes at file offset 1080
    bool long_layout;
};

TEST(ModuleReader, TheSignatureAt1080ChoosesTheLayout) {
    const std::vector<LayoutCase> cases = {{"M.K.", true}, {"FLT4", true}, {"M!K!", false}, {"4CHN", false},
                                           {"m.k.", false}, {"M.K ", false}, {"\0\0\0\0", false}};
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(std::string(c.signature, 4));
        Rig rig;
        ModuleBuilder module;
        module.long_layout = c.long_layout;
        module.signature = std::string(c.signature, 4);
        module.song_length = 2;
        module.orders[1] = 1;
        module.instruments[0] = test::instrument(ramp(64), 40);
        module.instruments[14] = test::instrument(ramp(16, 0x90), 15);
        if (c.long_layout) module.instruments[30] = test::instrument(ramp(32, 100), 31);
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
    module.orders[100] = 70;  // unplayed, and skipped: its patterns are in the file all the same
    module.instruments[0] = test::instrument(ramp(100, 1));
    const std::vector<uint8_t> whole = module.bytes();
    ModuleBuilder short_layout = module;
    short_layout.long_layout = false;
    const std::vector<uint8_t> whole_short = short_layout.bytes();
    struct Cut {
        const char* name;
        const std::vector<uint8_t>& file;
        size_t kept;
        bool loads;
    };
    const std::vector<Cut> cuts = {
        {"empty", whole, 0, false},
        {"in the title", whole, 20, false},
        {"in the header, before the signature", whole, 1000, false},
        {"in the first pattern", whole, 1084 + 100, false},
        {"in a skipped pattern", whole, 1084 + 71 * 1024 - 1, false},
        {"at the end of the patterns", whole, 1084 + 71 * 1024, true},
        {"in the sample", whole, whole.size() - 1, true},
        {"15 instruments: in the header", whole_short, 599, false},
        {"15 instruments: in a pattern", whole_short, 600 + 1024, false},
        {"15 instruments: whole", whole_short, whole_short.size(), true},
    };
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.name);
        Rig rig;
        const std::vector<uint8_t> file(c.file.begin(), c.file.begin() + c.kept);
        EXPECT_EQ(rig.load(file), c.loads);
        if (c.loads) continue;
        EXPECT_EQ(module_failure, ModuleFailure::too_short);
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
    uint16_t want_loop_length, want_loop_end;
};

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
        Rig rig;
        ModuleBuilder module;
        module.long_layout = c.long_layout;
        module.instruments[0] = test::looped(ramp(2u * c.length_words), c.loop_start, c.loop_length);
        ASSERT_TRUE(rig.load(module));
        EXPECT_EQ(InstrumentTables.sample_length[0], 2 * c.length_words);
        EXPECT_EQ(InstrumentTables.loop_length[0], c.want_loop_length);
        EXPECT_EQ(InstrumentTables.loop_end[0], c.want_loop_end);
        // The header keeps the record as the file holds it.
        EXPECT_EQ(stored(ModuleHeader.instruments[0].length), c.length_words);
        EXPECT_EQ(stored(ModuleHeader.instruments[0].loop_start), c.loop_start);
        EXPECT_EQ(stored(ModuleHeader.instruments[0].loop_length), c.loop_length);
    }
}

TEST(ModuleReader, TheLengthWordIsBigEndianWords) {
    Rig rig;
    ModuleBuilder module;
    module.instruments[0] = test::instrument(ramp(512));
    module.instruments[0].length_words = 0x0100;
    ASSERT_TRUE(rig.load(module));
    EXPECT_EQ(InstrumentTables.sample_length[0], 512);
    EXPECT_EQ(rig.sample(1, 0, 512), ramp(512));
}

TEST(ModuleReader, EmptyInstrumentsTakeNoBlockAndNoFileBytes) {
    Rig rig;
    ModuleBuilder module;
    module.instruments[1] = test::instrument(ramp(8, 50));
    module.instruments[3] = test::instrument(ramp(6, 200));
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
        Rig rig;
        ModuleBuilder module;
        module.song_length = c.song_length;
        for (const auto& [index, pattern] : c.entries) module.orders[index] = pattern;
        module.instruments[0] = test::instrument(ramp(100, 7));
        ASSERT_TRUE(rig.load(module));
        EXPECT_EQ(rig.paragraphs_of(PatternMemory), c.want_patterns * 64 + 1);
        for (size_t p = 0; p < c.want_patterns; ++p) EXPECT_EQ(rig.bytes(PatternMemory, 1024 * p, 1024), pattern_bytes(p)) << p;
        EXPECT_EQ(rig.sample(1, 0, 100), ramp(100, 7)) << "the samples follow the last pattern";
    }
}

// ---- tails

TEST(ModuleReader, ASampleWithoutALoopEndsInItsLastByte) {
    Rig rig;
    ModuleBuilder module;
    std::vector<uint8_t> data = ramp(10, 0xF0);
    data.back() = 0x05;
    module.instruments[0] = test::instrument(data);
    ASSERT_TRUE(rig.load(module));
    EXPECT_EQ(rig.sample(1, 0, 10), data);
    EXPECT_EQ(rig.sample(1, 10, kSampleTailBytes), std::vector<uint8_t>(kSampleTailBytes, 0x05));
    EXPECT_GE(rig.paragraphs_of(InstrumentTables.sample_block[0]) * 16, 10u + kSampleTailBytes);
}

TEST(ModuleReader, ALoopGoesOnThroughTheTailOverTheBytesBehindIt) {
    Rig rig;
    ModuleBuilder module;
    module.long_layout = false;
    module.instruments[0] = test::looped(ramp(40, 0x41), 10, 4);
    ASSERT_TRUE(rig.load(module));
    ASSERT_EQ(InstrumentTables.loop_end[0], 14);
    EXPECT_EQ(rig.sample(1, 0, 14), ramp(14, 0x41));
    const std::vector<uint8_t> tail = rig.sample(1, 14, kSampleTailBytes);
    for (size_t j = 0; j < tail.size(); ++j) ASSERT_EQ(tail[j], 0x41 + 10 + j % 4) << j;
}

TEST(ModuleReader, AClippedLoopContinuesFromItsStart) {
    Rig rig;
    ModuleBuilder module;
    module.long_layout = false;
    module.instruments[0] = test::looped(ramp(140), 100, 60);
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
        const uint64_t step = (uint64_t{q / rate} << 16) + (q % rate) * 65536 / rate;
        const uint64_t samples = rate * 60 / (32 * 24);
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
    const std::vector<EdgeCase> cases = {
        {"unlooped, 1536 bytes of room", 32000, 0, 0, 64000},
        {"unlooped, the longest sample", 32767, 0, 0, 65534},
        {"looped to the end", 32767, 32000, 767, 65534},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        ModuleBuilder module;
        module.instruments[0] = test::looped(ramp(2u * c.length_words), c.loop_start_words, c.loop_length_words);
        module.instruments[1] = test::instrument(ramp(30, 9));
        ASSERT_TRUE(rig.load(module));
        const uint16_t block = InstrumentTables.sample_block[0];
        const std::vector<uint8_t> data = ramp(2u * c.length_words);
        const uint32_t loop_start = 2u * c.loop_start_words;
        const uint32_t loop_length = 2u * c.loop_length_words;
        EXPECT_EQ(rig.paragraphs_of(block), std::min<uint32_t>(4096, (c.tail_start + kSampleTailBytes + 15) / 16 + 1));
        for (uint32_t at = c.tail_start; at < 65536; ++at) {
            const uint8_t want = loop_length ? data[loop_start + (at - c.tail_start) % loop_length] : data.back();
            ASSERT_EQ(rig.byte(block, at), want) << at;
        }
        EXPECT_EQ(rig.sample(2, 0, 30), ramp(30, 9)) << "the next block is whole";
        EXPECT_NO_THROW(rig.m.pc.dos().blocks()) << "the arena behind the block is intact";
    }
}

// ---- beyond the format's limits

TEST(ModuleReader, ASampleOf32768WordsOrMoreIsCutAndItsRestSkipped) {
    Rig rig;
    ModuleBuilder module;
    std::vector<uint8_t> data = ramp(2 * 0xFFFF);
    module.instruments[0] = test::looped(data, 0x7000, 0x2000);
    module.instruments[0].length_words = 0xFFFF;
    module.instruments[1] = test::instrument(ramp(30, 9));
    ASSERT_TRUE(rig.load(module));
    EXPECT_EQ(InstrumentTables.sample_length[0], kMaxSampleBytes);
    EXPECT_EQ(InstrumentTables.loop_end[0], kMaxSampleBytes) << "loop 0xE000..0x11FFF clipped to the kept bytes";
    EXPECT_EQ(InstrumentTables.loop_length[0], kMaxSampleBytes - 0xE000);
    EXPECT_EQ(rig.paragraphs_of(InstrumentTables.sample_block[0]), 4096u);
    EXPECT_EQ(rig.sample(1, 0, kMaxSampleBytes), std::vector<uint8_t>(data.begin(), data.begin() + kMaxSampleBytes));
    EXPECT_EQ(rig.sample(2, 0, 30), ramp(30, 9));
}

// 32768 words are 65536 bytes, one more than a 16-bit length holds: the first length that is cut,
// and the one that a length kept in 16 bits would read as 0.
TEST(ModuleReader, ASampleOfExactly32768WordsKeeps65534BytesAndTheNextSampleFollows) {
    Rig rig;
    ModuleBuilder module;
    const std::vector<uint8_t> data = ramp(0x10000);
    module.instruments[0] = test::instrument(data);
    module.instruments[0].length_words = 0x8000;
    module.instruments[1] = test::instrument(ramp(30, 9));
    ASSERT_TRUE(rig.load(module));
    EXPECT_EQ(InstrumentTables.sample_length[0], 65534);
    EXPECT_EQ(InstrumentTables.loop_end[0], kNoLoop);
    EXPECT_EQ(rig.sample(1, 0, 65534), std::vector<uint8_t>(data.begin(), data.begin() + 65534));
    EXPECT_EQ(rig.sample(2, 0, 30), ramp(30, 9)) << "the two bytes past the kept ones are skipped";
    EXPECT_EQ(stored(ModuleHeader.instruments[0].length), 0x8000) << "the header still says 32768 words";
}

TEST(ModuleReader, UnplayedPatternsBeyond64AreSkipped) {
    Rig rig;
    ModuleBuilder module;
    module.song_length = 2;
    module.orders[1] = 63;
    module.orders[2] = 255;  // never played
    module.instruments[0] = test::instrument(ramp(50, 3));
    ASSERT_TRUE(rig.load(module));
    EXPECT_EQ(rig.paragraphs_of(PatternMemory), 64u * 64 + 1);
    EXPECT_EQ(rig.bytes(PatternMemory, 63 * 1024, 1024), pattern_bytes(63));
    EXPECT_EQ(rig.bytes(PatternMemory + 4096, 0, 16), std::vector<uint8_t>(16, 0));
    EXPECT_EQ(rig.sample(1, 0, 50), ramp(50, 3)) << "found behind all 256 patterns of the file";
}

TEST(ModuleReader, ASongLongerThanTheOrderListIsCutTo128) {
    Rig rig;
    ModuleBuilder module;
    module.song_length = 200;
    ASSERT_TRUE(rig.load(module));
    EXPECT_EQ(ModuleHeader.song_length, 128);
}

struct RefusedCase {
    const char* name;
    uint8_t song_length;
    std::vector<std::pair<int, uint8_t>> entries;
};

// 16-bit pattern offsets would play pattern 6 for pattern 70: such a song is refused.
TEST(ModuleReader, ASongPlayingAPatternBeyond64IsRefused) {
    const std::vector<RefusedCase> cases = {
        {"first entry", 1, {{0, 64}}},
        {"first entry of an empty song", 0, {{0, 255}}},
        {"a later played entry", 3, {{1, 2}, {2, 70}}},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        ModuleBuilder module;
        module.song_length = c.song_length;
        for (const auto& [index, pattern] : c.entries) module.orders[index] = pattern;
        module.instruments[0] = test::instrument(ramp(50));
        EXPECT_FALSE(rig.load(module));
        EXPECT_EQ(module_failure, ModuleFailure::too_many_patterns);
        EXPECT_EQ(rig.blocks_held(), 0u);
        EXPECT_EQ(PatternMemory, 0);
        EXPECT_EQ(InstrumentTables.sample_block[0], 0);
    }
}

struct CutCase {
    const char* name;
    size_t cut_at;  // file bytes kept
};

// What the file does not hold of its samples reads as zero, never as the block's old contents,
// and the module still loads.
TEST(ModuleReader, AFileThatEndsEarlyReadsAsSilence) {
    ModuleBuilder module;
    module.song_length = 2;
    module.orders[1] = 1;
    module.instruments[0] = test::instrument(ramp(100, 1));
    module.instruments[1] = test::instrument(ramp(100, 1));
    module.instruments[2] = test::looped(ramp(20, 1), 2, 8);
    const size_t samples = module.samples_offset();
    const std::vector<CutCase> cases = {
        {"in the first sample", samples + 60},
        {"in the second sample", samples + 130}, {"in the looped sample", samples + 205},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        std::vector<uint8_t> file = module.bytes();
        const std::vector<uint8_t> whole = file;
        file.resize(c.cut_at);
        ASSERT_TRUE(rig.load(file));
        std::vector<uint8_t> patterns(whole.begin() + 1084, whole.begin() + 1084 + 2048);
        std::fill(patterns.begin() + std::min<size_t>(2048, c.cut_at - 1084), patterns.end(), 0);
        EXPECT_EQ(rig.bytes(PatternMemory, 0, 2048), patterns);
        EXPECT_EQ(rig.bytes(PatternMemory, 2048, 16), std::vector<uint8_t>(16, 0));
        size_t offset = samples;
        for (int n = 1; n <= 3; ++n) {
            const size_t length = InstrumentTables.sample_length[n - 1];
            std::vector<uint8_t> want(whole.begin() + offset, whole.begin() + offset + length);
            for (size_t i = 0; i < length; ++i) {
                if (offset + i >= c.cut_at) want[i] = 0;
            }
            const uint16_t loop_end = InstrumentTables.loop_end[n - 1];
            const size_t kept = loop_end == kNoLoop ? length : loop_end;
            const size_t loop_length = InstrumentTables.loop_length[n - 1];
            EXPECT_EQ(rig.sample(n, 0, kept), std::vector<uint8_t>(want.begin(), want.begin() + kept)) << n;
            const std::vector<uint8_t> tail = rig.sample(n, kept, kSampleTailBytes);
            for (size_t j = 0; j < tail.size(); ++j) {
                const uint8_t expected = loop_end == kNoLoop ? want.back() : want[loop_end - loop_length + j % loop_length];
                ASSERT_EQ(tail[j], expected) << "instrument " << n << " tail byte " << j;
            }
            offset += length;
        }
    }
}

// ---- memory

TEST(ModuleReader, AMissingFileAllocatesNothingAndTouchesNothing) {
    Rig rig;
    EXPECT_FALSE(load_module("nothere.mod"));
    EXPECT_EQ(module_failure, ModuleFailure::cannot_open);
    EXPECT_EQ(module_dos_error, 2) << "file not found";
    EXPECT_EQ(rig.blocks_held(), 0u);
    EXPECT_EQ(rig.m.pc.dos().largest_free_block(), rig.free_at_start);
    EXPECT_EQ(PatternMemory, 0);
}

// A module whose patterns and samples take a known number of paragraphs.
ModuleBuilder three_samples() {
    ModuleBuilder module;
    module.instruments[0] = test::instrument(ramp(1000));
    module.instruments[1] = test::instrument(ramp(2000));
    module.instruments[4] = test::looped(ramp(3000), 100, 200);
    return module;
}

uint16_t paragraphs_for_sample(uint32_t bytes) { return static_cast<uint16_t>((bytes + kSampleTailBytes + 15) / 16 + 1); }

struct MemoryCase {
    const char* name;
    uint16_t room;  // paragraphs left free for the module, each block taking one more for DOS
};

TEST(ModuleReader, WhenMemoryRunsOutEveryBlockTakenIsGivenBack) {
    const uint16_t patterns = 65 + 1;
    const uint16_t first = paragraphs_for_sample(1000) + 1;
    const uint16_t second = paragraphs_for_sample(2000) + 1;
    const std::vector<MemoryCase> cases = {
        {"no room for the patterns", 64},
        {"no room for the first sample", static_cast<uint16_t>(patterns + first - 2)},
        {"no room for the third sample", static_cast<uint16_t>(patterns + first + second + 10)},
    };
    for (const MemoryCase& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        // Someone else holds all memory but `room` paragraphs.
        const uint16_t taken = static_cast<uint16_t>(rig.free_at_start - c.room - 1);
        ASSERT_TRUE(rig.m.pc.dos().allocate(taken).ok);
        const uint16_t free_before = rig.m.pc.dos().largest_free_block();
        EXPECT_FALSE(rig.load(three_samples()));
        EXPECT_EQ(module_failure, ModuleFailure::out_of_memory);
        EXPECT_EQ(module_dos_error, 8) << "insufficient memory";
        EXPECT_EQ(rig.blocks_held(), 1u) << "only the other block";
        EXPECT_EQ(rig.m.pc.dos().largest_free_block(), free_before);
        EXPECT_EQ(PatternMemory, 0);
        for (int n = 1; n <= 31; ++n) EXPECT_EQ(InstrumentTables.sample_block[n - 1], 0) << n;
    }
}

TEST(ModuleReader, FreeModuleGivesAllMemoryBack) {
    Rig rig;
    const auto before = rig.m.pc.dos().blocks();
    ASSERT_TRUE(rig.load(three_samples()));
    EXPECT_EQ(rig.blocks_held(), 4u);
    EXPECT_EQ(rig.paragraphs_of(InstrumentTables.sample_block[4]), paragraphs_for_sample(3000));
    free_module();
    EXPECT_EQ(rig.blocks_held(), 0u);
    EXPECT_EQ(rig.m.pc.dos().largest_free_block(), rig.free_at_start);
    EXPECT_EQ(PatternMemory, 0);
    for (int n = 1; n <= 31; ++n) EXPECT_EQ(InstrumentTables.sample_block[n - 1], 0) << n;
}

// The intro's own music, as the build composes it.
TEST(ModuleReader, TheIntrosMusicLoads) {
    Rig rig;
    std::filesystem::copy_file(ZYK_MUSIC_MODULE, rig.dir.path / "dd-zyk.zyk");
    ASSERT_TRUE(load_module("dd-zyk.zyk"));
    EXPECT_GT(ModuleHeader.song_length, 0);
    size_t samples = 0;
    for (int n = 1; n <= 31; ++n) {
        const uint16_t length = InstrumentTables.sample_length[n - 1];
        EXPECT_EQ(InstrumentTables.sample_block[n - 1] != 0, length != 0) << n;
        if (InstrumentTables.loop_end[n - 1] != kNoLoop) {
            EXPECT_LE(InstrumentTables.loop_end[n - 1], length) << n;
        }
        samples += length != 0;
    }
    EXPECT_GT(samples, 0u);
    free_module();
    EXPECT_EQ(rig.m.pc.dos().largest_free_block(), rig.free_at_start);
}

}  // namespace
