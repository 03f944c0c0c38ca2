// count-instructions: how many instructions one output sample costs on each route of
// ZYKINTRO.EXE, counted along the path that runs. The program is loaded as DOS loads it into an
// emulated 386 in real mode, the route is installed in the timer's interrupt entry as
// interrupt_routine_address installs it, and the entry is run from an interrupt frame to its
// iret, every instruction counted, for a sample that is not a tick's last. The branches the
// sample does not take are not counted; nor are the prefixes, which belong to their instruction.
//
// Usage: count-instructions ZYKINTRO.EXE.elf ZYKINTRO.EXE
#include <cxxabi.h>
#include <elf.h>
#include <unicorn/unicorn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kMemoryBytes = 0x100000;
constexpr uint16_t kLoadSegment = 0x1000;  // where DOS would put the image, past the prefix
constexpr uint16_t kMzHeaderBytes = 32;
// What the interrupt returns to: a foreground whose stack is not the program's, as when the
// interrupt comes inside a BIOS or DOS call.
constexpr uint16_t kForegroundSegment = 0x0800;
constexpr uint16_t kForegroundStackSegment = 0x0900;
constexpr uint16_t kForegroundStackTop = 0xFFF0;
constexpr uint16_t kSamplesLeftInTick = 1000;

std::vector<uint8_t> read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "count-instructions: cannot read %s\n", path);
        std::exit(2);
    }
    return {std::istreambuf_iterator<char>(in), {}};
}

// The symbol table of the program's ELF: code and data symbols are offsets in their segments.
std::map<std::string, uint32_t> read_symbols(const std::vector<uint8_t>& elf) {
    std::map<std::string, uint32_t> symbols;
    Elf32_Ehdr header;
    std::memcpy(&header, elf.data(), sizeof header);
    for (uint16_t i = 0; i < header.e_shnum; ++i) {
        Elf32_Shdr section;
        std::memcpy(&section, &elf[header.e_shoff + i * sizeof section], sizeof section);
        if (section.sh_type != SHT_SYMTAB) continue;
        Elf32_Shdr strings;
        std::memcpy(&strings, &elf[header.e_shoff + section.sh_link * sizeof strings], sizeof strings);
        for (uint32_t at = 0; at + sizeof(Elf32_Sym) <= section.sh_size; at += sizeof(Elf32_Sym)) {
            Elf32_Sym symbol;
            std::memcpy(&symbol, &elf[section.sh_offset + at], sizeof symbol);
            symbols[reinterpret_cast<const char*>(&elf[strings.sh_offset + symbol.st_name])] = symbol.st_value;
        }
    }
    return symbols;
}

struct Program {
    std::map<std::string, uint32_t> symbols;
    std::vector<uint8_t> image;  // the EXE less its header
    uint16_t code_segment = 0, data_segment = 0;

    uint32_t symbol(const std::string& name) const {
        const auto found = symbols.find(name);
        if (found == symbols.end()) {
            std::fprintf(stderr, "count-instructions: no symbol %s\n", name.c_str());
            std::exit(2);
        }
        return found->second;
    }
};

void check(uc_err error, const char* what) {
    if (error == UC_ERR_OK) return;
    std::fprintf(stderr, "count-instructions: %s: %s\n", what, uc_strerror(error));
    std::exit(2);
}

struct Register {
    int id;
    const char* name;
};
// The segment registers first.
constexpr Register kForegroundRegisters[] = {
    {UC_X86_REG_DS, "DS"},   {UC_X86_REG_ES, "ES"},   {UC_X86_REG_FS, "FS"},   {UC_X86_REG_GS, "GS"},
    {UC_X86_REG_EAX, "EAX"}, {UC_X86_REG_EBX, "EBX"}, {UC_X86_REG_ECX, "ECX"}, {UC_X86_REG_EDX, "EDX"},
    {UC_X86_REG_ESI, "ESI"}, {UC_X86_REG_EDI, "EDI"}, {UC_X86_REG_EBP, "EBP"},
};

struct Run {
    uint64_t instructions = 0;
};

void count_instruction(uc_engine*, uint64_t, uint32_t, void* run) { ++static_cast<Run*>(run)->instructions; }
uint32_t read_port(uc_engine*, uint32_t, int, void*) { return 0xFF; }
void write_port(uc_engine*, uint32_t, int, uint32_t, void*) {}

// One timer interrupt of the route from a fresh copy of the program: its instructions from the
// entry's first to its iret.
uint64_t instructions_of_one_sample(const Program& p, uint32_t route, bool* registers_kept) {
    uc_engine* uc = nullptr;
    check(uc_open(UC_ARCH_X86, UC_MODE_16, &uc), "uc_open");
    std::unique_ptr<uc_engine, decltype(&uc_close)> owner(uc, uc_close);
    check(uc_mem_map(uc, 0, kMemoryBytes, UC_PROT_ALL), "uc_mem_map");
    const uint32_t image_at = uint32_t{kLoadSegment} * 16;
    check(uc_mem_write(uc, image_at, p.image.data(), p.image.size()), "load");
    const uint32_t code = uint32_t{p.code_segment} * 16, data = uint32_t{p.data_segment} * 16;

    // What the start-up and interrupt_routine_address write before the first interrupt.
    const uint16_t ds = p.data_segment;
    check(uc_mem_write(uc, code + p.symbol("data_segment"), &ds, 2), "data_segment");
    const uint32_t call = p.symbol("timer_entry_call");
    const uint32_t displacement = route - (call + 4);
    check(uc_mem_write(uc, code + call, &displacement, 4), "the entry's call");
    // player::Clock: samples_per_tick, then sample_countdown.
    const uint16_t clock[2] = {kSamplesLeftInTick, kSamplesLeftInTick};
    check(uc_mem_write(uc, data + p.symbol("_ZN6player5ClockE"), clock, sizeof clock), "the tick clock");

    const uint32_t back = uint32_t{kForegroundSegment} * 16;
    const uint8_t halt = 0xF4;
    check(uc_mem_write(uc, back, &halt, 1), "halt");
    // The foreground's registers, each with a value of its own, high words included: every
    // one must come back from the interrupt as it was.
    int foreground[std::size(kForegroundRegisters)];
    for (size_t r = 0; r < std::size(kForegroundRegisters); ++r) {
        foreground[r] = r < 4 ? kForegroundSegment + static_cast<int>(r) : static_cast<int>(0x13572468u * (r + 1));
        check(uc_reg_write(uc, kForegroundRegisters[r].id, &foreground[r]), "foreground register");
    }
    int value = 0;

    Run run;
    uc_hook hooks[3];
    check(uc_hook_add(uc, &hooks[0], UC_HOOK_CODE, reinterpret_cast<void*>(count_instruction), &run, 1, 0), "code hook");
    check(uc_hook_add(uc, &hooks[1], UC_HOOK_INSN, reinterpret_cast<void*>(read_port), nullptr, 1, 0, UC_X86_INS_IN), "in hook");
    check(uc_hook_add(uc, &hooks[2], UC_HOOK_INSN, reinterpret_cast<void*>(write_port), nullptr, 1, 0, UC_X86_INS_OUT), "out hook");
    // The first interrupt of a run takes a few first-time branches (a new deepest nesting); the
    // second is what every later sample of the tick costs.
    for (int sample = 0; sample < 2; ++sample) {
        // The interrupt's frame on the foreground's stack, returning to a halt.
        const uint16_t frame[3] = {0, kForegroundSegment, 0x0202};
        const uint16_t sp = kForegroundStackTop - sizeof frame;
        check(uc_mem_write(uc, uint32_t{kForegroundStackSegment} * 16 + sp, frame, sizeof frame), "frame");
        value = kForegroundStackSegment;
        check(uc_reg_write(uc, UC_X86_REG_SS, &value), "ss");
        value = sp;
        check(uc_reg_write(uc, UC_X86_REG_ESP, &value), "esp");
        value = p.code_segment;
        check(uc_reg_write(uc, UC_X86_REG_CS, &value), "cs");
        value = 0x0002;  // the interrupt has cleared IF
        check(uc_reg_write(uc, UC_X86_REG_EFLAGS, &value), "eflags");
        run.instructions = 0;
        check(uc_emu_start(uc, code + p.symbol("timer_entry"), back, 0, 10000), "the timer interrupt");
        for (size_t r = 0; r < std::size(kForegroundRegisters); ++r) {
            check(uc_reg_read(uc, kForegroundRegisters[r].id, &value), "foreground register");
            if (value != foreground[r]) {
                std::fprintf(stderr, "count-instructions: the timer interrupt does not give back %s\n", kForegroundRegisters[r].name);
                *registers_kept = false;
            }
        }
    }
    return run.instructions;
}

std::string route_name(const std::string& symbol) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status);
    std::string name = status == 0 ? demangled : symbol;
    std::free(demangled);
    // "void player::timer_routine<(anonymous namespace)::LptDacSteps>()": the steps' name.
    const auto open = name.find('<'), close = name.rfind(">()");
    if (open != std::string::npos && close != std::string::npos && close > open) name = name.substr(open + 1, close - open - 1);
    const std::string anonymous = "(anonymous namespace)::";
    if (name.rfind(anonymous, 0) == 0) name = name.substr(anonymous.size());
    return name;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: count-instructions ZYKINTRO.EXE.elf ZYKINTRO.EXE\n");
        return 2;
    }
    Program p;
    p.symbols = read_symbols(read_file(argv[1]));
    const std::vector<uint8_t> exe = read_file(argv[2]);
    p.image.assign(exe.begin() + kMzHeaderBytes, exe.end());
    p.code_segment = static_cast<uint16_t>(kLoadSegment + p.symbol("__code_paragraph"));
    p.data_segment = static_cast<uint16_t>(kLoadSegment + p.symbol("__data_paragraph"));

    bool registers_kept = true;
    for (const auto& [symbol, address] : p.symbols) {
        if (symbol.find("13timer_routineI") == std::string::npos) continue;
        std::printf("%-28s %3llu\n", route_name(symbol).c_str(),
                    static_cast<unsigned long long>(instructions_of_one_sample(p, address, &registers_kept)));
    }
    return registers_kept ? 0 : 1;
}
