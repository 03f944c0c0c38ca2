// The DOS of the virtual PC: the console on the BIOS teletype and the host's standard output,
// standard input from the host, a memory arena of real memory control blocks, read-only files
// inside one host directory, the vector services and the end of the program.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "src/machine/machine.h"

namespace pc {

class Pc;

// The services as a trace names them: interrupt 21h in the high byte, the function (AH) in
// the low byte.
namespace dos_service {
constexpr uint16_t kWriteChar = 0x2102;
constexpr uint16_t kReadKey = 0x2107;
constexpr uint16_t kPrintString = 0x2109;
constexpr uint16_t kSetVector = 0x2125;
constexpr uint16_t kGetVector = 0x2135;
constexpr uint16_t kOpenFile = 0x213D;
constexpr uint16_t kTerminate = 0x214C;
}  // namespace dos_service

namespace dos_error {
constexpr uint16_t kFileNotFound = 2;
constexpr uint16_t kPathNotFound = 3;
constexpr uint16_t kTooManyOpenFiles = 4;
constexpr uint16_t kAccessDenied = 5;
constexpr uint16_t kInvalidHandle = 6;
constexpr uint16_t kArenaDestroyed = 7;
constexpr uint16_t kInsufficientMemory = 8;
constexpr uint16_t kInvalidBlock = 9;
constexpr uint16_t kInvalidAccessCode = 12;
}  // namespace dos_error

// The host file a DOS name stands for, inside root and never outside it: no drive but the
// current one (C:), no path from the root, no "." or "..", and nothing that a link leads out
// of root. Each name part matches a directory entry regardless of case, as DOS names do.
// Fails with the DOS error code.
struct ResolvedPath {
    std::optional<std::filesystem::path> path;
    uint16_t error = 0;
};
ResolvedPath resolve_dos_path(const std::filesystem::path& root, std::string_view dos_name);

class Dos {
public:
    static constexpr uint16_t kFirstBlock = 0x0800;  // the arena starts above the DOS kernel
    static constexpr uint16_t kMemoryTop = 0xA000;   // 640 KiB of conventional memory
    static constexpr int kHandles = 20;               // 0..4 are the standard devices

    explicit Dos(Pc& pc) : pc_(pc) {}
    ~Dos();

    // Program start: one block with all free memory, its prefix at the start.
    void load_program();
    uint16_t prefix_segment() const { return psp_; }

    void print_string(const char* text);
    uint8_t read_key();
    void write_char(uint8_t character);
    void push_input(uint8_t byte) { input_.push_back(byte); }

    machine::DosResult allocate(uint16_t paragraphs);
    machine::DosResult free(uint16_t segment);
    machine::DosResult resize(uint16_t segment, uint16_t paragraphs);
    uint16_t largest_free_block() const;  // paragraphs
    // Blocks that the program still owned besides its own when it ended.
    int blocks_left_at_exit() const { return blocks_left_at_exit_; }
    // The blocks of the arena as (segment of the block, paragraphs, owner); throws a fault
    // Stop when the chain is broken.
    struct Block {
        uint16_t segment;
        uint16_t paragraphs;
        uint16_t owner;
    };
    std::vector<Block> blocks() const;
    // True when the linear bytes [first, end) lie inside one block that the program owns.
    // The extents are cached until the arena next changes, so the check is cheap enough for
    // every far access of a checked build.
    bool program_owns(uint32_t first, uint32_t end) const;

    machine::DosResult open(const char* name, uint8_t access);
    machine::DosResult seek(uint16_t handle, uint32_t offset);
    machine::DosResult read(uint16_t handle, void* to, uint16_t count);
    machine::DosResult read_far(uint16_t handle, machine::FarPtr to, uint16_t count);
    machine::DosResult close(uint16_t handle);

    machine::FarPtr get_vector(uint8_t interrupt) const;
    void set_vector(uint8_t interrupt, machine::FarPtr routine);

    [[noreturn]] void terminate(uint8_t return_code);

private:
    struct Mcb {
        uint8_t kind;  // 'M', or 'Z' for the last block
        uint16_t owner;
        uint16_t paragraphs;
    };
    Mcb read_mcb(uint16_t at) const;
    void write_mcb(uint16_t at, Mcb mcb);
    // Finds the control block in front of a block; false if there is none.
    bool find_block(uint16_t segment) const;
    // Joins a free block with the free blocks that follow it.
    void merge_free(uint16_t at);
    void split(uint16_t at, uint16_t paragraphs);
    int* handle_slot(uint16_t handle);
    void arena_changed() { ++arena_generation_; }

    struct Extent {
        uint32_t first, end;
    };
    mutable std::vector<Extent> owned_extents_;
    mutable uint64_t extents_generation_ = 0;
    uint64_t arena_generation_ = 1;

    Pc& pc_;
    uint16_t psp_ = 0;
    std::deque<uint8_t> input_;
    int files_[kHandles] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                            -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    int blocks_left_at_exit_ = 0;
};

}  // namespace pc
