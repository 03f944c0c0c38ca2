// The module reader on files that break the format's limits, on memory that runs out, and
// giving the module back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "src/module/module.h"
#include "tests/module/module_builder.h"
#include "tests/module/module_rig.h"

namespace test {
namespace {

// ---- beyond the format's limits

TEST(ModuleReader, ASampleOf32768WordsOrMoreIsCutAndItsRestSkipped) {
    // The file stores 131070 bytes for the first sample. The reader keeps kMaxSampleBytes of them
    // and has to step over the rest to find the second sample.
    ModuleRig rig;
    ModuleBuilder module;
    std::vector<uint8_t> data = ramp(2 * 0xFFFF);
    // The loop is stored in words: it starts at byte 0xE000 and is 0x4000 bytes long, so its end
    // at 0x12000 lies past 16 bits as well as past the kept bytes.
    module.instruments[0] = looped(data, 0x7000, 0x2000);
    module.instruments[0].length_words = 0xFFFF;
    module.instruments[1] = instrument(ramp(30, 9));
    ASSERT_TRUE(rig.load(module));
    EXPECT_EQ(InstrumentTables.sample_length[0], kMaxSampleBytes);
    EXPECT_EQ(InstrumentTables.loop_end[0], kMaxSampleBytes) << "loop 0xE000..0x11FFF clipped to the kept bytes";
    EXPECT_EQ(InstrumentTables.loop_length[0], kMaxSampleBytes - 0xE000);
    // 4096 paragraphs of 16 bytes are 64 KiB, all that one segment can address.
    EXPECT_EQ(rig.paragraphs_of(InstrumentTables.sample_block[0]), 4096u);
    EXPECT_EQ(rig.sample(1, 0, kMaxSampleBytes), std::vector<uint8_t>(data.begin(), data.begin() + kMaxSampleBytes));
    // A wrong skip would show here, as the second sample would start inside the first one's
    // leftover bytes.
    EXPECT_EQ(rig.sample(2, 0, 30), ramp(30, 9));
}

// 32768 words are 65536 bytes, one more than a 16-bit length holds: the first length that is cut,
// and the one that a length kept in 16 bits would read as 0.
TEST(ModuleReader, ASampleOfExactly32768WordsKeeps65534BytesAndTheNextSampleFollows) {
    ModuleRig rig;
    ModuleBuilder module;
    const std::vector<uint8_t> data = ramp(0x10000);
    module.instruments[0] = instrument(data);
    module.instruments[0].length_words = 0x8000;
    module.instruments[1] = instrument(ramp(30, 9));
    ASSERT_TRUE(rig.load(module));
    EXPECT_EQ(InstrumentTables.sample_length[0], 65534);
    EXPECT_EQ(InstrumentTables.loop_end[0], kNoLoop);
    EXPECT_EQ(rig.sample(1, 0, 65534), std::vector<uint8_t>(data.begin(), data.begin() + 65534));
    EXPECT_EQ(rig.sample(2, 0, 30), ramp(30, 9)) << "the two bytes past the kept ones are skipped";
    EXPECT_EQ(stored(ModuleHeader.instruments[0].length), 0x8000) << "the header still says 32768 words";
}

// The entry 255 makes the file hold 256 patterns although the song plays only two entries. 64
// patterns are kept, and the other 192 are passed over on the way to the samples.
TEST(ModuleReader, UnplayedPatternsBeyond64AreSkipped) {
    ModuleRig rig;
    ModuleBuilder module;
    module.song_length = 2;
    module.orders[1] = 63;
    module.orders[2] = 255;  // never played
    module.instruments[0] = instrument(ramp(50, 3));
    ASSERT_TRUE(rig.load(module));
    // A pattern of 1024 bytes takes 64 paragraphs, so 64 patterns take 4096. One more paragraph
    // follows them.
    EXPECT_EQ(rig.paragraphs_of(PatternMemory), 64u * 64 + 1);
    EXPECT_EQ(rig.bytes(PatternMemory, 63 * 1024, 1024), pattern_bytes(63));
    // Segments count in paragraphs, so PatternMemory + 4096 is the paragraph right behind pattern
    // 63. It must read as zeros.
    EXPECT_EQ(rig.bytes(PatternMemory + 4096, 0, 16), std::vector<uint8_t>(16, 0));
    EXPECT_EQ(rig.sample(1, 0, 50), ramp(50, 3)) << "found behind all 256 patterns of the file";
}

// The order list has 128 entries, so a larger song length would send the player past its end.
TEST(ModuleReader, ASongLongerThanTheOrderListIsCutTo128) {
    ModuleRig rig;
    ModuleBuilder module;
    module.song_length = 200;
    ASSERT_TRUE(rig.load(module));
    EXPECT_EQ(ModuleHeader.song_length, 128);
}

// A song with the given order entries set as (index, pattern) pairs. The other entries stay 0.
struct RefusedCase {
    const char* name;
    uint8_t song_length;
    std::vector<std::pair<int, uint8_t>> entries;
};

// 16-bit pattern offsets would play pattern 6 for pattern 70: such a song is refused.
TEST(ModuleReader, ASongPlayingAPatternBeyond64IsRefused) {
    // Pattern 70 would start at 71680, which is 6144 or pattern 6 in 16 bits. The second row shows
    // that the first entry counts as played even when the song length is 0, and the third that the
    // check goes on past an entry that is in range.
    const std::vector<RefusedCase> cases = {
        {"first entry", 1, {{0, 64}}},
        {"first entry of an empty song", 0, {{0, 255}}},
        {"a later played entry", 3, {{1, 2}, {2, 70}}},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        ModuleRig rig;
        ModuleBuilder module;
        module.song_length = c.song_length;
        for (const auto& [index, pattern] : c.entries) module.orders[index] = pattern;
        module.instruments[0] = instrument(ramp(50));
        EXPECT_FALSE(rig.load(module));
        EXPECT_EQ(module_failure, ModuleFailure::too_many_patterns);
        // The refusal must leave nothing behind: no DOS block, and no segment in the tables that a
        // later free could take for a block.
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
    // The samples take 100, 100 and 20 bytes of the file. The cuts fall 60 bytes into the first,
    // 30 into the second and 5 into the third, so the samples behind a cut are missing altogether.
    ModuleBuilder module;
    module.song_length = 2;
    module.orders[1] = 1;
    module.instruments[0] = instrument(ramp(100, 1));
    module.instruments[1] = instrument(ramp(100, 1));
    module.instruments[2] = looped(ramp(20, 1), 2, 8);
    const size_t samples = module.samples_offset();
    const std::vector<CutCase> cases = {
        {"in the first sample", samples + 60},
        {"in the second sample", samples + 130}, {"in the looped sample", samples + 205},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        ModuleRig rig;
        std::vector<uint8_t> file = module.bytes();
        // The full file is kept aside before the cut, because the expected contents are worked out
        // from it.
        const std::vector<uint8_t> whole = file;
        file.resize(c.cut_at);
        ASSERT_TRUE(rig.load(file));
        std::vector<uint8_t> patterns(whole.begin() + 1084, whole.begin() + 1084 + 2048);
        std::fill(patterns.begin() + std::min<size_t>(2048, c.cut_at - 1084), patterns.end(), 0);
        EXPECT_EQ(rig.bytes(PatternMemory, 0, 2048), patterns);
        EXPECT_EQ(rig.bytes(PatternMemory, 2048, 16), std::vector<uint8_t>(16, 0));
        // Follows the start of each sample in the file. The samples lie back to back, so adding a
        // length gives the next start.
        size_t offset = samples;
        for (int n = 1; n <= 3; ++n) {
            const size_t length = InstrumentTables.sample_length[n - 1];
            std::vector<uint8_t> want(whole.begin() + offset, whole.begin() + offset + length);
            for (size_t i = 0; i < length; ++i) {
                if (offset + i >= c.cut_at) want[i] = 0;
            }
            const uint16_t loop_end = InstrumentTables.loop_end[n - 1];
            // A looped sample holds its own bytes only up to the loop end, since the tail begins
            // there. Without a loop the tail begins behind the last byte.
            const size_t kept = loop_end == kNoLoop ? length : loop_end;
            const size_t loop_length = InstrumentTables.loop_length[n - 1];
            EXPECT_EQ(rig.sample(n, 0, kept), std::vector<uint8_t>(want.begin(), want.begin() + kept)) << n;
            const std::vector<uint8_t> tail = rig.sample(n, kept, kSampleTailBytes);
            for (size_t j = 0; j < tail.size(); ++j) {
                // The tail is built from the silenced bytes. With the first sample cut at 60 its
                // last byte is 0, and so is its tail. The third loops over bytes 4 to 19, and
                // after the cut at 5 only byte 4 still sounds, so its tail has one 5 in every 16
                // bytes.
                const uint8_t expected = loop_end == kNoLoop ? want.back() : want[loop_end - loop_length + j % loop_length];
                ASSERT_EQ(tail[j], expected) << "instrument " << n << " tail byte " << j;
            }
            offset += length;
        }
    }
}

// ---- memory

TEST(ModuleReader, AMissingFileAllocatesNothingAndTouchesNothing) {
    ModuleRig rig;
    EXPECT_FALSE(load_module("nothere.mod"));
    EXPECT_EQ(module_failure, ModuleFailure::cannot_open);
    EXPECT_EQ(module_dos_error, 2) << "file not found";
    EXPECT_EQ(rig.blocks_held(), 0u);
    // The largest free block would be smaller if a block had been taken and left behind.
    EXPECT_EQ(rig.m.pc.dos().largest_free_block(), rig.free_at_start);
    EXPECT_EQ(PatternMemory, 0);
}

// A module whose patterns and samples take a known number of paragraphs.
ModuleBuilder three_samples() {
    // One pattern and three samples make four blocks. The gap before the fifth instrument checks
    // that empty ones are passed over when memory is given back too.
    ModuleBuilder module;
    module.instruments[0] = instrument(ramp(1000));
    module.instruments[1] = instrument(ramp(2000));
    module.instruments[4] = looped(ramp(3000), 100, 200);
    return module;
}

// Sample and tail are rounded up to whole paragraphs, and one more is added: 17 bytes in all would
// give (17 + 15) / 16 + 1 = 3.
uint16_t paragraphs_for_sample(uint32_t bytes) { return static_cast<uint16_t>((bytes + kSampleTailBytes + 15) / 16 + 1); }

struct MemoryCase {
    const char* name;
    uint16_t room;  // paragraphs left free for the module, each block taking one more for DOS
};

TEST(ModuleReader, WhenMemoryRunsOutEveryBlockTakenIsGivenBack) {
    // One pattern takes 64 paragraphs and the extra one, and DOS puts a paragraph of its own
    // before each block. The two sums below add that paragraph in the same way.
    const uint16_t patterns = 65 + 1;
    const uint16_t first = paragraphs_for_sample(1000) + 1;
    const uint16_t second = paragraphs_for_sample(2000) + 1;
    const std::vector<MemoryCase> cases = {
        {"no room for the patterns", 64},
        {"no room for the first sample", static_cast<uint16_t>(patterns + first - 2)},
        {"no room for the third sample", static_cast<uint16_t>(patterns + first + second + 10)},
    };
    // The first two cases are one paragraph short: the patterns need 65 and find 64, and the first
    // sample finds one less than it needs. In the third case 10 paragraphs are left after two
    // samples, so three blocks have to be undone.
    for (const MemoryCase& c : cases) {
        SCOPED_TRACE(c.name);
        ModuleRig rig;
        // Someone else holds all memory but `room` paragraphs.
        const uint16_t taken = static_cast<uint16_t>(rig.free_at_start - c.room - 1);
        ASSERT_TRUE(rig.m.pc.dos().allocate(taken).ok);
        // Measured after the other block is taken, so it is the state that the failed load has to
        // restore.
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
    ModuleRig rig;
    const auto before = rig.m.pc.dos().blocks();
    ASSERT_TRUE(rig.load(three_samples()));
    EXPECT_EQ(rig.blocks_held(), 4u);
    // The loop ends at byte 600, yet the block is sized for all 3000 bytes of the sample.
    EXPECT_EQ(rig.paragraphs_of(InstrumentTables.sample_block[4]), paragraphs_for_sample(3000));
    free_module();
    EXPECT_EQ(rig.blocks_held(), 0u);
    EXPECT_EQ(rig.m.pc.dos().largest_free_block(), rig.free_at_start);
    EXPECT_EQ(PatternMemory, 0);
    for (int n = 1; n <= 31; ++n) EXPECT_EQ(InstrumentTables.sample_block[n - 1], 0) << n;
}

// The intro's own music, as the build composes it.
TEST(ModuleReader, TheIntrosMusicLoads) {
    ModuleRig rig;
    std::filesystem::copy_file(ZYK_MUSIC_MODULE, rig.dir.path / "dd-zyk.zyk");
    ASSERT_TRUE(load_module("dd-zyk.zyk"));
    EXPECT_GT(ModuleHeader.song_length, 0);
    size_t samples = 0;
    for (int n = 1; n <= 31; ++n) {
        const uint16_t length = InstrumentTables.sample_length[n - 1];
        // A block and a length go together: an instrument has both or neither.
        EXPECT_EQ(InstrumentTables.sample_block[n - 1] != 0, length != 0) << n;
        if (InstrumentTables.loop_end[n - 1] != kNoLoop) {
            EXPECT_LE(InstrumentTables.loop_end[n - 1], length) << n;
        }
        // Adds 1 for an instrument with a sample. The check after the loop keeps a module of empty
        // instruments from passing.
        samples += length != 0;
    }
    EXPECT_GT(samples, 0u);
    free_module();
    EXPECT_EQ(rig.m.pc.dos().largest_free_block(), rig.free_at_start);
}

}  // namespace
}  // namespace test
