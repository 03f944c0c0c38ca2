// The virtual PC's far access check: in a checked build every far access of the intro must lie
// in a DOS block the program owns or in the few places of the machine it may touch, or the run
// stops with a fault that names the address.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "src/intro/intro.h"
#include "src/machine/machine.h"
#include "tests/support/machine_fixture.h"

namespace {

using machine::FarPtr;

// Where a fault must point: segment `block + segment_delta` (or `segment` itself when it is
// not relative to the test's block) and the offset.
struct FaultAt {
    // When true, segment is a signed distance from the block the test allocates; when false, it is
    // the segment itself.
    bool relative;
    // Wider and signed, because the control block case needs -1, one paragraph below the block.
    int segment;
    uint16_t offset;
};
constexpr FaultAt in_block(int delta, uint16_t offset) { return {true, delta, offset}; }
constexpr FaultAt at(uint16_t segment, uint16_t offset) { return {false, segment, offset}; }

struct AccessCase {
    const char* name;
    // Four paragraphs are 64 bytes, so offsets 0 to 63 of this segment are inside.
    std::function<void(uint16_t block)> access;  // block: a fresh 4-paragraph block of the program
    std::optional<FaultAt> fault;                // none: the access is allowed
};

std::vector<AccessCase> access_cases() {
    return {
        {"a byte of the program's block", [](uint16_t b) { machine::far_read8({b, 0}); }, {}},
        {"the last word of the block", [](uint16_t b) { machine::far_write16({b, 62}, 1); }, {}},
        {"the block through another segment", [](uint16_t b) { machine::far_read8({uint16_t(b + 1), 47}); }, {}},
        {"one byte past the block", [](uint16_t b) { machine::far_read8({b, 64}); }, in_block(0, 64)},
        {"a word across the block's end", [](uint16_t b) { machine::far_read16({b, 63}); }, in_block(0, 63)},
        {"a fill running past the block", [](uint16_t b) { machine::fill_far({b, 32}, 0, 40); }, in_block(0, 32)},
        {"a copy from past the block", [](uint16_t b) { machine::copy_far({b, 0}, {b, 60}, 8); }, in_block(0, 60)},
        {"the block's own control block", [](uint16_t b) { machine::far_write8({uint16_t(b - 1), 3}, 0); },
         in_block(-1, 3)},
        {"a freed block", [](uint16_t b) { machine::dos_free(b); machine::far_read8({b, 0}); }, in_block(0, 0)},
        {"a file read into no block", [](uint16_t b) { machine::dos_read_far(0, {uint16_t(b + 5), 0}, 16); },
         in_block(5, 0)},
        {"mode 0x13 video memory", [](uint16_t) { machine::fill_far({0xA000, 0}, 1, 64000); }, {}},
        {"the text screen", [](uint16_t) { machine::far_write16({0xB800, 0}, 0x0720); }, {}},
        {"the timer vector", [](uint16_t) { machine::far_write16({0, 0x22}, 0x1234); }, {}},
        {"the vector of line 7", [](uint16_t) { machine::far_write16({0, 0x3E}, 0x1234); }, {}},
        {"the DOS vector", [](uint16_t) { machine::far_write16({0, 0x84}, 0x1234); }, at(0, 0x84)},
        {"the BIOS's LPT words", [](uint16_t) { machine::far_read16({0x40, 0x0A}); }, {}},
        {"a write to the LPT words", [](uint16_t) { machine::far_write16({0x40, 0x08}, 0); }, at(0x40, 0x08)},
        {"the BIOS tick count", [](uint16_t) { machine::far_read16({0x40, 0x6C}); }, at(0x40, 0x6C)},
        {"a silent voice reading through segment 0", [](uint16_t) { machine::far_read8({0, 0xFFFF}); }, {}},
        {"a block read inside the block", [](uint16_t b) { machine::far_read8(machine::far_block(b), 63); }, {}},
        {"a block read past the block", [](uint16_t b) { machine::far_read8(machine::far_block(b), 64); },
         in_block(0, 64)},
        {"a block read past the megabyte", [](uint16_t) { machine::far_read8(machine::far_block(0xFFFF), 0x20); },
         at(0xFFFF, 0x20)},
        {"a voice without a block, at its last offset", [](uint16_t) { machine::far_read8(machine::kNoBlock, 0xFFFF); },
         {}},
        {"a write through segment 0", [](uint16_t) { machine::far_write8({0, 0x0500}, 0); }, at(0, 0x0500)},
        {"a block write inside the block", [](uint16_t b) { machine::far_write8(machine::far_block(b), 63, 0); }, {}},
        {"a block write past the block", [](uint16_t b) { machine::far_write8(machine::far_block(b), 64, 0); },
         in_block(0, 64)},
        // Allowed through a far pointer, which pays the bus its time; a block write would not.
        {"a block write into video memory", [](uint16_t) { machine::far_write8(machine::far_block(0xA000), 5, 0); },
         at(0xA000, 5)},
    };
}

TEST(FarAccessCheck, StopsTheRunOutsideTheIntrosMemory) {
#ifndef ZYK_CHECK_FAR_ACCESS
    // Without the check no access throws, so each case that expects a fault would fail; the skip
    // also returns before the loop.
    GTEST_SKIP() << "the far access check is on in Debug and in the sanitized and fuzz builds";
#endif
    for (const AccessCase& c : access_cases()) {
        SCOPED_TRACE(c.name);
        // A new machine for each case keeps one case's freed block or changed vector out of the
        // next.
        test::MachineFixture m;
        // DOS hands the program all memory at the start, so the allocation below can succeed only
        // after the program's own block has been shrunk.
        machine::dos_resize_block(machine::dos_prefix_segment(), program_paragraphs());
        const machine::DosResult block = machine::dos_allocate(4);
        ASSERT_TRUE(block.ok);
        std::string fault;
        // The access is called directly and not through the machine's run, so the stop arrives
        // here as an exception.
        try {
            c.access(block.value);
        } catch (const pc::Stop& stop) {
            EXPECT_EQ(stop.reason, pc::StopReason::fault);
            fault = stop.message;
        }
        // An allowed access must leave the text empty. For the others an access that wrongly
        // passes leaves it empty too, and the search for the address then fails.
        if (!c.fault) {
            EXPECT_EQ(fault, "");
            continue;
        }
        // With the block at 1234h, the control block case has delta -1 and offset 3, and the fault
        // must contain 1233:0003.
        const int segment = c.fault->relative ? block.value + c.fault->segment : c.fault->segment;
        char where[16];
        snprintf(where, sizeof where, "%04X:%04X", static_cast<unsigned>(segment), c.fault->offset);
        EXPECT_NE(fault.find(where), std::string::npos) << "\"" << fault << "\" should name " << where;
    }
}

// A block is found in the machine that runs when it is chosen; reached after that machine is
// gone, it would be memory that is no longer any machine's. The empty block is no machine's
// either: it may be read, never written.
TEST(FarAccessCheck, StopsAnAccessToABlockOfNoMachine) {
#ifndef ZYK_CHECK_FAR_ACCESS
    GTEST_SKIP() << "the far access check is on in Debug and in the sanitized and fuzz builds";
#endif
    test::MachineFixture m;
    machine::FarBlock gone{};
    {
        test::MachineFixture other;
        machine::dos_resize_block(machine::dos_prefix_segment(), program_paragraphs());
        const machine::DosResult block = machine::dos_allocate(4);
        ASSERT_TRUE(block.ok);
        gone = machine::far_block(block.value);
        EXPECT_NO_THROW(machine::far_read8(gone, 0));
        EXPECT_NO_THROW(machine::far_write8(gone, 0, 1));
    }
    struct GoneCase {
        const char* name;
        std::function<void()> access;
        const char* fault;
    };
    const GoneCase cases[] = {
        {"a read of a machine gone", [&] { machine::far_read8(gone, 0); }, "the intro read a sample block of another machine"},
        {"a write of a machine gone", [&] { machine::far_write8(gone, 0, 1); }, "the intro wrote a block of another machine"},
        {"a write of the empty block", [] { machine::far_write8(machine::kNoBlock, 0, 1); },
         "the intro wrote a block of another machine"},
    };
    for (const GoneCase& c : cases) {
        std::string fault;
        try {
            c.access();
        } catch (const pc::Stop& stop) {
            EXPECT_EQ(stop.reason, pc::StopReason::fault) << c.name;
            fault = stop.message;
        }
        EXPECT_EQ(fault, c.fault) << c.name;
    }
}

}  // namespace
