// The DOS side of the virtual PC where a fault would hide: the memory arena as DOS keeps it,
// the confinement of DOS file names to the DOS directory, block transfers that wrap, and the
// console on the text screen and the host.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/pc/pc.h"
#include "src/machine/machine.h"
#include "tests/support/machine_fixture.h"

namespace {

// ---- DOS memory

TEST(DosArena, ResizeAllocateFreeAsDosDoes) {
    test::MachineFixture m;
    pc::Dos& dos = m.pc.dos();
    const uint16_t psp = dos.prefix_segment();
    // The program's own block spans the arena at the start, so a program has to shrink itself
    // before it can allocate anything, as each test below that allocates does first.
    EXPECT_EQ(dos.largest_free_block(), 0) << "the program starts with all memory";
    EXPECT_FALSE(dos.allocate(1).ok);
    // The result's value is a segment on success and a DOS error code on failure, so it means
    // nothing until `ok` is known.
    EXPECT_EQ(dos.allocate(1).value, pc::dos_error::kInsufficientMemory);

    ASSERT_TRUE(dos.resize(psp, 0x100).ok);
    // The last 1 is the paragraph of the free block's own control block, which sits at psp +
    // 0x100; the usable space starts one paragraph above it.
    const uint16_t free_after = static_cast<uint16_t>(pc::Dos::kMemoryTop - psp - 0x100 - 1);
    EXPECT_EQ(dos.largest_free_block(), free_after);

    const machine::DosResult a = dos.allocate(0x10);
    const machine::DosResult b = dos.allocate(0x20);
    ASSERT_TRUE(a.ok && b.ok);
    EXPECT_EQ(a.value, psp + 0x100 + 1) << "first fit, right after the program";
    EXPECT_EQ(b.value, a.value + 0x10 + 1);
    EXPECT_TRUE(dos.free(a.value).ok);
    // First fit takes the 0x10 paragraph hole although the large block at the end has room too.
    EXPECT_EQ(dos.allocate(0x08).value, a.value) << "a freed block is reused";
    // One paragraph past the start still lies within the block of 8, but only the segment that the
    // allocation returned names a block.
    EXPECT_FALSE(dos.free(a.value + 1).ok) << "not a block";
    EXPECT_EQ(dos.free(a.value + 1).value, pc::dos_error::kInvalidBlock);
    EXPECT_FALSE(dos.allocate(0xF000).ok);

    // Everything back: the free neighbours join into one block again.
    dos.free(a.value);
    dos.free(b.value);
    // Had the pieces stayed apart, the largest would be the tail behind b, 0x32 paragraphs short:
    // 0x10 and 0x20 for the two blocks and one control paragraph for each.
    EXPECT_EQ(dos.largest_free_block(), free_after);
    // An exact fit succeeds, since no remainder is left that would need a control block.
    EXPECT_TRUE(dos.allocate(free_after).ok);
}

TEST(DosArena, GrowingTakesTheFreeSpaceBehind) {
    test::MachineFixture m;
    pc::Dos& dos = m.pc.dos();
    const uint16_t psp = dos.prefix_segment();
    dos.resize(psp, 0x100);
    const uint16_t block = dos.allocate(0x10).value;
    // The 0x30 extra paragraphs come from the free block that starts right behind this one.
    EXPECT_TRUE(dos.resize(block, 0x40).ok);
    EXPECT_FALSE(dos.resize(psp, 0x200).ok) << "the block behind the program is taken";
    EXPECT_EQ(dos.blocks()[0].paragraphs, 0x100) << "a failed resize leaves the block as it was";
}

TEST(DosArena, AnOverwrittenControlBlockStopsTheMachine) {
    test::MachineFixture m;
    m.pc.dos().resize(m.pc.dos().prefix_segment(), 0x100);
    const uint16_t block = m.pc.dos().allocate(0x10).value;
    // A block's control block is the paragraph below its segment, and its first byte is the
    // signature that marks it as a link of the chain. Zero is no valid signature.
    m.pc.memory().write8(pc::linear(static_cast<uint16_t>(block - 1), 0), 0x00);
    // The next allocation walks the chain and meets the damaged link. It is made inside `run`,
    // which hands the halt back as a Stop that the test can compare.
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
    // The one block counted is the 0x10 paragraphs; the program's own block is not among those
    // left over.
    EXPECT_EQ(m.pc.dos().blocks_left_at_exit(), 1);
    // With the program's block released as well, the arena is a single free block, less the
    // paragraph of its control block.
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
    // Names match without regard to case, with either separator and an optional C: in front. A
    // missing last part gives "file not found", a missing directory "path not found". Parent steps
    // and rooted names are refused by their form, even where they would end at an existing file,
    // as sub\..\dd-zyk.zyk does. The link's name lies inside the directory but its target does
    // not, so it is denied like a directory.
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
    // Mode 1 asks for write access; the file exists, so the refusal comes from the mode alone.
    EXPECT_EQ(dos.open("data.bin", 1).value, pc::dos_error::kAccessDenied) << "nothing is written";
    const machine::DosResult file = dos.open("data.bin", machine::kOpenReadOnly);
    ASSERT_TRUE(file.ok);
    EXPECT_GE(file.value, 5) << "handles 0..4 are the standard devices";
    dos.seek(file.value, 3);
    uint8_t bytes[4] = {};
    // From position 3 of 5 bytes only 13 and 14 remain; the call succeeds and returns the count it
    // got, so a caller must compare it with what it asked for.
    EXPECT_EQ(dos.read(file.value, bytes, 4).value, 2) << "a short read at the end of the file";
    EXPECT_EQ(bytes[0], 13);
    dos.seek(file.value, 0);
    // The bytes 10 and 11 fill the last two offsets of the segment and the third crosses its end,
    // yet the full count comes back.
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
    // FFFF:000E is linear 0xFFFFE. The offsets run only from 0x0E to 0x11, so it is the megabyte
    // that wraps here and not the segment.
    EXPECT_EQ(m.pc.dos().read_far(file.value, {0xFFFF, 0x000E}, 4).value, 4);
    EXPECT_EQ(memory.read8(0xFFFFE), 10);
    EXPECT_EQ(memory.read8(0xFFFFF), 11);
    EXPECT_EQ(memory.read8(0x00000), 12) << "past 1 MiB the read goes on at 0";
    EXPECT_EQ(memory.read8(0x00001), 13);

    // The four offsets are FFFE, FFFF, 0000 and 0001. Without the wrap the last two bytes would
    // land at linear 0x40000 and 0x40001.
    machine::fill_far({0x3000, 0xFFFE}, 0x77, 4);
    EXPECT_EQ(memory.read8(pc::linear(0x3000, 0xFFFF)), 0x77);
    EXPECT_EQ(memory.read8(pc::linear(0x3000, 0x0001)), 0x77) << "the offset wraps inside the segment";
    EXPECT_EQ(memory.read8(pc::linear(0x3000, 0x0002)), 0);
    EXPECT_EQ(memory.read8(0x40000), 0) << "nothing is written past the segment";

    // An overlapping copy one byte up repeats the first byte: it runs upwards byte by byte.
    for (uint16_t i = 0; i < 4; ++i) memory.write8(pc::linear(0x4000, i), static_cast<uint8_t>(i + 1));
    // From 1 2 3 4, each copied byte is the source of the next, which gives 1 1 1 1; a copy that
    // allowed for the overlap, like memmove, would give 1 1 2 3.
    machine::copy_far({0x4000, 1}, {0x4000, 0}, 3);
    for (uint16_t i = 0; i < 4; ++i) EXPECT_EQ(memory.read8(pc::linear(0x4000, i)), 1) << i;
}

// The mixer's block reads skip the segment arithmetic: they must still read the byte that a
// far read of the same segment and offset reads.
TEST(Memory, BlockReadsSeeWhatFarReadsSee) {
    test::MachineFixture m;
    machine::dos_resize_block(machine::dos_prefix_segment(), 0x100);
    // 0x1000 paragraphs are 64 KiB, so each 16-bit offset of the segment lies inside the block and
    // the pattern overwrites no control block.
    const machine::DosResult block = machine::dos_allocate(0x1000);
    ASSERT_TRUE(block.ok);
    pc::Memory& memory = m.pc.memory();
    // Segment 0 is read as the machine has it: a pattern there would overwrite the DOS arena.
    for (const uint16_t segment : {block.value, uint16_t{0xA000}}) {
        // The counter is 32 bits wide because a 16-bit one would wrap before reaching 0x10000 and
        // the loop would not end.
        for (uint32_t offset = 0; offset < 0x10000; ++offset) {
            const uint32_t a = pc::linear(segment, static_cast<uint16_t>(offset));
            // The low byte of a * 7 repeats every 256 addresses; adding a >> 12 shifts the pattern
            // every 4 KiB, so a read from the wrong 64 KiB segment shows up too.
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
        // The string ends at '$', not at NUL: the NUL and the D behind it are printed, "ignored"
        // is not. Written as a single character below, '$' is printed like any other.
        machine::dos_print_string("AB\r\nC\0D$ignored");
        machine::dos_write_char('$');
        machine::dos_terminate(0);
    });
    // The explicit length of 8 keeps the NUL and what follows it in the expected string.
    EXPECT_EQ(m.console, std::string("AB\r\nC\0D$", 8));
    const pc::Memory& mem = m.pc.memory();
    EXPECT_EQ(mem.read8(pc::kTextScreen), 'A');
    EXPECT_EQ(mem.read8(pc::kTextScreen + 1), 0x07);
    // A cell is a character byte and an attribute byte, so a row of 80 takes 160 bytes. C starts
    // the second row, the NUL takes the next cell, and D is at 160 + 2 * 2.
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
    // The cursor would be on row 30 and the last row is 24, so the screen scrolled 6 times: lines
    // 'a' to 'f' are gone and 'g' is on top.
    EXPECT_EQ(m.pc.memory().read8(pc::kTextScreen), 'g');
}

}  // namespace
