/*
 * Turns an EXE and its matching ELF into a loaded image with named addresses, then runs chosen
 * pieces of it in Unicorn. The ELF supplies only symbols; the bytes that execute come from the
 * EXE, so both must share one layout. `load` reports trouble through `why`, and a Machine is built
 * from the Program it returns. `interrupt` and `call` each lay a stack frame by hand, set the
 * registers and hand over to `run`. Emulator failures while preparing end the process, whereas
 * failures of the emulated code come back as text.
 */
#include "platform/dos/emulated_program.h"

#include <elf.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace dos_emulation {

namespace {

constexpr uint32_t kMemoryBytes = 0x100000;
constexpr size_t kMzHeaderBytes = 32;
constexpr size_t kMzInitialSp = 16;

// False only when the file cannot be opened; an empty file succeeds with no bytes, so callers
// check sizes themselves.
bool read_file(const std::string& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    return true;
}

// The symbol table of an ELF32 file: values, and sizes into `sizes`.
std::map<std::string, uint32_t> read_symbols(const std::vector<uint8_t>& elf, std::map<std::string, uint32_t>& sizes) {
    std::map<std::string, uint32_t> symbols;
    Elf32_Ehdr header;
    if (elf.size() < sizeof header) return symbols;
    std::memcpy(&header, elf.data(), sizeof header);
    auto section_at = [&](size_t i) {
        Elf32_Shdr section{};
        const size_t at = header.e_shoff + i * sizeof section;
        // A header that would lie past the end of the file stays all zero, and its type then
        // matches no symbol table.
        if (at + sizeof section <= elf.size()) std::memcpy(&section, &elf[at], sizeof section);
        return section;
    };
    for (uint16_t i = 0; i < header.e_shnum; ++i) {
        const Elf32_Shdr section = section_at(i);
        if (section.sh_type != SHT_SYMTAB) continue;
        const Elf32_Shdr strings = section_at(section.sh_link);
        for (uint32_t at = 0; at + sizeof(Elf32_Sym) <= section.sh_size; at += sizeof(Elf32_Sym)) {
            Elf32_Sym symbol;
            std::memcpy(&symbol, &elf[section.sh_offset + at], sizeof symbol);
            const std::string name = reinterpret_cast<const char*>(&elf[strings.sh_offset + symbol.st_name]);
            // When a name occurs more than once, as local symbols may, the last entry wins in both
            // maps.
            symbols[name] = symbol.st_value;
            sizes[name] = symbol.st_size;
        }
    }
    return symbols;
}

}  // namespace

void check(uc_err error, const char* what) {
    if (error == UC_ERR_OK) return;
    std::fprintf(stderr, "emulated 386: %s: %s\n", what, uc_strerror(error));
    std::exit(2);
}

uint32_t Program::symbol(const std::string& name) const {
    const auto found = symbols.find(name);
    if (found == symbols.end()) {
        std::fprintf(stderr, "emulated 386: the program has no symbol %s\n", name.c_str());
        std::exit(2);
    }
    return found->second;
}

Program load(const std::string& elf_path, const std::string& exe_path, std::string& why) {
    Program p;
    std::vector<uint8_t> elf, exe;
    if (!read_file(elf_path, elf) || !read_file(exe_path, exe) || exe.size() < kMzHeaderBytes) {
        why = "cannot read " + elf_path + " and " + exe_path;
        return p;
    }
    p.symbols = read_symbols(elf, p.sizes);
    // Tested with `count` because `operator[]` below would quietly insert a missing symbol as 0.
    if (p.symbols.count("__code_paragraph") == 0 || p.symbols.count("__data_paragraph") == 0) {
        why = elf_path + " has no layout symbols";
        return p;
    }
    p.image.assign(exe.begin() + kMzHeaderBytes, exe.end());
    // Symbols count paragraphs from the load image: a value of 0x20 gives segment 0x1020, linear
    // 0x10200.
    p.code_segment = static_cast<uint16_t>(kLoadSegment + p.symbols["__code_paragraph"]);
    p.data_segment = static_cast<uint16_t>(kLoadSegment + p.symbols["__data_paragraph"]);
    // Little-endian word: bytes 0x00, 0x20 give 0x2000. The size test above keeps both reads
    // inside the file.
    p.initial_sp = static_cast<uint16_t>(exe[kMzInitialSp] | exe[kMzInitialSp + 1] << 8);
    return p;
}

Machine::Machine(const Program& program) {
    check(uc_open(UC_ARCH_X86, UC_MODE_16, &uc_), "uc_open");
    check(uc_mem_map(uc_, 0, kMemoryBytes, UC_PROT_ALL), "uc_mem_map");
    write(uint32_t{kLoadSegment} * 16, program.image.data(), program.image.size());
    set_reg(UC_X86_REG_CS, program.code_segment);
    set_reg(UC_X86_REG_SS, program.data_segment);
    set_reg(UC_X86_REG_ESP, program.initial_sp);
    set_reg(UC_X86_REG_DS, kPrefixSegment);
    set_reg(UC_X86_REG_ES, kPrefixSegment);
}

Machine::~Machine() { uc_close(uc_); }

void Machine::write(uint32_t address, const void* bytes, size_t count) { check(uc_mem_write(uc_, address, bytes, count), "memory write"); }
void Machine::read(uint32_t address, void* bytes, size_t count) const { check(uc_mem_read(uc_, address, bytes, count), "memory read"); }

int Machine::reg(int id) const {
    // Zeroed first because Unicorn writes only the register's own width; a 16-bit segment register
    // would otherwise leave stray upper bits in the result.
    int value = 0;
    check(uc_reg_read(uc_, id, &value), "register read");
    return value;
}

void Machine::set_reg(int id, int value) { check(uc_reg_write(uc_, id, &value), "register write"); }

std::string Machine::run(uint32_t from, uint32_t until, size_t limit) {
    // The 0 means no time limit. Using up `limit` is no error to Unicorn, so an empty result alone
    // does not prove that `until` was reached.
    const uc_err error = uc_emu_start(uc_, from, until, 0, limit);
    return error == UC_ERR_OK ? std::string() : uc_strerror(error);
}

void Machine::install_timer_routine(const Program& program, uint32_t route) {
    const uint16_t ds = program.data_segment;
    write(program.code_address("data_segment"), &ds, 2);
    // A near call's displacement counts from the end of the call.
    const uint32_t displacement = route - (program.symbol("timer_entry_call") + 4);
    write(program.code_address("timer_entry_call"), &displacement, 4);
}

std::string Machine::interrupt(uint32_t entry, size_t limit) {
    const uint32_t back = uint32_t{kForegroundSegment} * 16;
    const uint8_t halt = 0xF4;
    write(back, &halt, 1);
    // The frame the processor pushes: IP, CS, FLAGS with IF set; it clears IF itself.
    const uint16_t frame[3] = {0, kForegroundSegment, 0x0202};
    // Three words below the top: 0x3FF0 - 6 = 0x3FEA, with IP lowest, where iret pops it first.
    const uint16_t sp = kForegroundStackTop - sizeof frame;
    write(uint32_t{kForegroundStackSegment} * 16 + sp, frame, sizeof frame);
    set_reg(UC_X86_REG_SS, kForegroundStackSegment);
    set_reg(UC_X86_REG_ESP, sp);
    set_reg(UC_X86_REG_EFLAGS, 0x0002);
    const std::string error = run(entry, back, limit);
    if (!error.empty()) return error;
    // iret loads CS from the frame, so any other value means the run ended before getting back,
    // for instance at the instruction limit.
    return reg(UC_X86_REG_CS) == kForegroundSegment ? std::string() : "the interrupt did not return";
}

std::string Machine::call(const Program& program, uint32_t function, std::vector<uint32_t> arguments) {
    // The start-up's halt, where the call returns to.
    const uint32_t back = program.symbol("processor_386.halt");
    // Compiled code uses 32-bit near calls, so each slot takes four bytes: return offset lowest,
    // then the arguments in order. With stack_top at 0x2000 and two arguments, SP becomes 0x2000 -
    // 64 - 12 = 0x1FB4.
    uint32_t sp = program.symbol("stack_top") - 64;
    std::vector<uint32_t> frame{back};
    frame.insert(frame.end(), arguments.begin(), arguments.end());
    sp -= static_cast<uint32_t>(frame.size() * 4);
    write(uint32_t{program.data_segment} * 16 + sp, frame.data(), frame.size() * 4);
    // Near pointers carry no segment, so stack, data and string instructions must all reach the
    // same one.
    for (const int segment : {UC_X86_REG_SS, UC_X86_REG_DS, UC_X86_REG_ES}) set_reg(segment, program.data_segment);
    set_reg(UC_X86_REG_CS, program.code_segment);
    set_reg(UC_X86_REG_ESP, static_cast<int>(sp));
    set_reg(UC_X86_REG_EFLAGS, 0x0002);
    return run(uint32_t{program.code_segment} * 16 + function, uint32_t{program.code_segment} * 16 + back, 1000000);
}

}  // namespace dos_emulation
