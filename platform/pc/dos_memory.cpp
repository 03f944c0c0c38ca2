// The arena: a chain of memory control blocks in the machine's own memory, one paragraph in
// front of each block: a kind byte ('M', or 'Z' for the last), the owner (the prefix segment
// of the program, 0 when free) and the size in paragraphs. Allocation takes the first free
// block that is large enough, joining neighbouring free blocks on the way, as DOS does.
#include "platform/pc/dos.h"

#include <algorithm>
#include <string>

#include "platform/pc/pc.h"

namespace pc {

namespace {
constexpr uint8_t kMiddle = 'M';
constexpr uint8_t kLast = 'Z';
}  // namespace

Dos::Mcb Dos::read_mcb(uint16_t at) const {
    const Memory& memory = pc_.memory();
    return Mcb{memory.read8(linear(at, 0)), memory.read16(at, 1), memory.read16(at, 3)};
}

void Dos::write_mcb(uint16_t at, Mcb mcb) {
    arena_changed();
    Memory& memory = pc_.memory();
    memory.write8(linear(at, 0), mcb.kind);
    memory.write16(at, 1, mcb.owner);
    memory.write16(at, 3, mcb.paragraphs);
}

std::vector<Dos::Block> Dos::blocks() const {
    std::vector<Block> result;
    uint32_t at = kFirstBlock;
    for (;;) {
        const Mcb mcb = read_mcb(static_cast<uint16_t>(at));
        if (mcb.kind != kMiddle && mcb.kind != kLast) {
            throw Stop{StopReason::fault, "the DOS memory arena was overwritten at segment " + std::to_string(at)};
        }
        result.push_back(Block{static_cast<uint16_t>(at + 1), mcb.paragraphs, mcb.owner});
        at += 1u + mcb.paragraphs;
        if (mcb.kind == kLast) return result;
        if (at >= kMemoryTop) throw Stop{StopReason::fault, "the DOS memory arena runs past its end"};
    }
}

bool Dos::program_owns(uint32_t first, uint32_t end) const {
    if (extents_generation_ != arena_generation_) {
        owned_extents_.clear();
        for (const Block& block : blocks()) {
            if (block.owner != psp_ || psp_ == 0) continue;
            const uint32_t start = uint32_t{block.segment} * 16;
            owned_extents_.push_back(Extent{start, start + uint32_t{block.paragraphs} * 16});
        }
        extents_generation_ = arena_generation_;
    }
    // The chain runs upwards, so the extents are in address order: the last one starting at or
    // below `first` is the only candidate.
    const auto after = std::upper_bound(owned_extents_.begin(), owned_extents_.end(), first,
                                        [](uint32_t at, const Extent& e) { return at < e.first; });
    if (after == owned_extents_.begin()) return false;
    const Extent& candidate = *(after - 1);
    return end <= candidate.end;
}

bool Dos::find_block(uint16_t segment) const {
    for (const Block& block : blocks()) {
        if (block.segment == segment) return true;
    }
    return false;
}

void Dos::merge_free(uint16_t at) {
    Mcb mcb = read_mcb(at);
    while (mcb.kind == kMiddle) {
        const uint16_t next_at = static_cast<uint16_t>(at + 1 + mcb.paragraphs);
        const Mcb next = read_mcb(next_at);
        if (next.owner != 0) break;
        mcb.paragraphs = static_cast<uint16_t>(mcb.paragraphs + 1 + next.paragraphs);
        mcb.kind = next.kind;
    }
    write_mcb(at, mcb);
}

// Cuts a block to `paragraphs`, the rest becoming a free block behind it.
void Dos::split(uint16_t at, uint16_t paragraphs) {
    Mcb mcb = read_mcb(at);
    if (mcb.paragraphs <= paragraphs) return;
    const uint16_t rest_at = static_cast<uint16_t>(at + 1 + paragraphs);
    write_mcb(rest_at, Mcb{mcb.kind, 0, static_cast<uint16_t>(mcb.paragraphs - paragraphs - 1)});
    mcb.kind = kMiddle;
    mcb.paragraphs = paragraphs;
    write_mcb(at, mcb);
}

machine::DosResult Dos::allocate(uint16_t paragraphs) {
    for (const Block& block : blocks()) {
        const uint16_t at = static_cast<uint16_t>(block.segment - 1);
        if (read_mcb(at).owner != 0) continue;
        merge_free(at);
        Mcb mcb = read_mcb(at);
        if (mcb.paragraphs < paragraphs) continue;
        split(at, paragraphs);
        mcb = read_mcb(at);
        mcb.owner = psp_;
        write_mcb(at, mcb);
        return {true, block.segment};
    }
    return {false, dos_error::kInsufficientMemory};
}

machine::DosResult Dos::free(uint16_t segment) {
    if (!find_block(segment)) return {false, dos_error::kInvalidBlock};
    const uint16_t at = static_cast<uint16_t>(segment - 1);
    Mcb mcb = read_mcb(at);
    mcb.owner = 0;
    write_mcb(at, mcb);
    return {true, 0};
}

machine::DosResult Dos::resize(uint16_t segment, uint16_t paragraphs) {
    if (!find_block(segment)) return {false, dos_error::kInvalidBlock};
    const uint16_t at = static_cast<uint16_t>(segment - 1);
    Mcb mcb = read_mcb(at);
    if (paragraphs > mcb.paragraphs) {
        // Growing takes free blocks that follow; the block stays as it is if they are too few.
        const uint16_t owner = mcb.owner;
        write_mcb(at, Mcb{mcb.kind, 0, mcb.paragraphs});
        merge_free(at);
        Mcb grown = read_mcb(at);
        grown.owner = owner;
        write_mcb(at, grown);
        if (grown.paragraphs < paragraphs) {
            split(at, mcb.paragraphs);
            return {false, dos_error::kInsufficientMemory};
        }
    }
    split(at, paragraphs);
    // A free block left behind the shrunk one joins the free space after it.
    const Mcb now = read_mcb(at);
    if (now.kind == kMiddle) {
        const uint16_t next_at = static_cast<uint16_t>(at + 1 + now.paragraphs);
        if (read_mcb(next_at).owner == 0) merge_free(next_at);
    }
    return {true, 0};
}

uint16_t Dos::largest_free_block() const {
    uint32_t largest = 0;
    uint32_t run = 0;
    bool in_run = false;
    for (const Block& block : blocks()) {
        if (block.owner != 0) {
            in_run = false;
            continue;
        }
        // Free neighbours count as one block, as the next allocation would join them.
        run = in_run ? run + 1 + block.paragraphs : block.paragraphs;
        in_run = true;
        largest = std::max(largest, run);
    }
    return static_cast<uint16_t>(std::min<uint32_t>(largest, 0xFFFF));
}

}  // namespace pc
