// A DOS program of this build (its EXE and the ELF of the same layout) loaded into an emulated
// 386 in real mode, as DOS would load it: for the host tools and tests that run a part of it
// and watch what it does, instruction by instruction.
#pragma once

#include <unicorn/unicorn.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace dos_emulation {

constexpr uint16_t kPrefixSegment = 0x0FF0;  // the program segment prefix, 256 bytes
constexpr uint16_t kLoadSegment = 0x1000;    // where the load image starts, right after it

struct Program {
    std::map<std::string, uint32_t> symbols;  // code and data symbols: offsets in their segments
    std::map<std::string, uint32_t> sizes;    // and their sizes in bytes
    std::vector<uint8_t> image;               // the EXE less its header
    uint16_t code_segment = 0, data_segment = 0;
    uint16_t initial_sp = 0;                  // the header's SP

    // Fails the process with a message when the program has no such symbol.
    uint32_t symbol(const std::string& name) const;
    uint32_t code_address(const std::string& name) const { return uint32_t{code_segment} * 16 + symbol(name); }
    uint32_t data_address(const std::string& name) const { return uint32_t{data_segment} * 16 + symbol(name); }
};

// Empty `why` on success.
Program load(const std::string& elf_path, const std::string& exe_path, std::string& why);

// An emulated PC of 1 MiB with the program's image in it, CS on its code, SS:SP as the header
// sets them and DS = ES = the program segment prefix, as at the program's first instruction.
class Machine {
public:
    explicit Machine(const Program& program);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    uc_engine* uc() const { return uc_; }
    void write(uint32_t address, const void* bytes, size_t count);
    void read(uint32_t address, void* bytes, size_t count) const;
    int reg(int id) const;
    void set_reg(int id, int value);
    // Runs from the code address until the linear address `until` or `limit` instructions;
    // the error's text, or empty.
    std::string run(uint32_t from, uint32_t until, size_t limit);
    // What the start-up and interrupt_routine_address write before the first timer interrupt:
    // the data segment for the entries, and the route (a code offset) as the timer entry's call.
    void install_timer_routine(const Program& program, uint32_t route);
    // An interrupt taken by a foreground whose segments and stack are not the program's (as
    // inside a BIOS or DOS call): from the entry at the code address to its iret.
    std::string interrupt(uint32_t entry, size_t limit);
    // A near call of a compiled C++ function of the program with up to two 32-bit arguments,
    // on the program's own stack and segments, as its C++ calls one.
    std::string call(const Program& program, uint32_t function, std::vector<uint32_t> arguments = {});

    // Where the interrupted foreground sits: below the program segment prefix.
    static constexpr uint16_t kForegroundSegment = 0x0500;
    static constexpr uint16_t kForegroundStackSegment = 0x0600;
    static constexpr uint16_t kForegroundStackTop = 0x3FF0;

private:
    uc_engine* uc_ = nullptr;
};

// Fails the process with a message on an error of the emulator.
void check(uc_err error, const char* what);

}  // namespace dos_emulation
