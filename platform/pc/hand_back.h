// The hand-back: one record of everything the intro must give back to the machine when it
// ends, taken from the virtual PC, and how two such records differ. A launcher, a test or a
// fuzz harness takes one before the run and one after; every difference is something the
// intro left changed. The report is written from the record taken after the run.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc/dos.h"
#include "src/machine/machine.h"

namespace pc {

class Pc;

struct HandBack {
    // Vectors 08h to 0Fh, the master controller's lines: the timer's and every line a card
    // can be set to.
    static constexpr uint8_t kFirstVector = 0x08;
    std::array<machine::FarPtr, 8> line_vectors{};
    // The configured card's line, and the vector that line leads to.
    uint8_t card_line = 0;
    uint32_t pit0_divisor = 0;
    uint8_t pit0_mode = 0;
    uint8_t pic_mask = 0;
    bool pic_auto_eoi = false;
    uint8_t pic_vector_base = 0;
    uint8_t pic_in_service = 0;
    uint8_t port61 = 0;
    uint8_t video_mode = 0;
    bool card_speaker = false;
    uint8_t card_mixer_0e = 0;
    bool dma1_masked = false;
    // The DOS arena: whether its chain holds, the blocks the program holds besides its own
    // (its prefix's block, which DOS frees when it ends), the largest free block, and the
    // blocks DOS had to free for the program when it ended.
    bool arena_intact = true;
    std::vector<Dos::Block> taken_blocks;
    uint16_t dos_free_paragraphs = 0;
    int dos_blocks_left = 0;

    machine::FarPtr vector(uint8_t v) const { return line_vectors[v - kFirstVector]; }
    machine::FarPtr timer_vector() const { return vector(0x08); }
    machine::FarPtr card_vector() const { return vector(static_cast<uint8_t>(kFirstVector + card_line)); }
};

HandBack take_hand_back(Pc& pc);

// One thing that differs: its name (as the report names it, "ivt8", "pic_mask", ...) and
// both values as text.
struct Difference {
    std::string field;
    std::string before;
    std::string after;
    bool operator==(const Difference&) const = default;
};
// The largest free block is no difference: DOS frees the program's own block at its end.
std::vector<Difference> differences(const HandBack& before, const HandBack& after);
// The names alone, in the record's order: what a test compares with what it expects.
std::vector<std::string> differing_fields(const HandBack& before, const HandBack& after);
// "pic_mask: B8 -> 00, ivt8: F000:FEA5 -> 0901:0100", or "" when nothing differs.
std::string describe(const std::vector<Difference>& differences);

}  // namespace pc
