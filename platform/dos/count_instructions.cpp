// count-instructions: how many instructions one output sample costs on each route of
// ZYKINTRO.EXE, counted along the path that runs. The program is loaded as DOS loads it into an
// emulated 386 in real mode, the route is installed in the timer's interrupt entry as
// interrupt_routine_address installs it, and the entry is run from an interrupt frame to its
// iret, every instruction counted, for a sample that is not a tick's last. The branches the
// sample does not take are not counted; nor are the prefixes, which belong to their instruction.
// It checks that every register comes back from the interrupt as it was.
//
// Usage: count-instructions ZYKINTRO.EXE.elf ZYKINTRO.EXE [--goals]
// With --goals it fails when a route's sample costs more than its goal below.
#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "platform/dos/emulated_program.h"

namespace {

using dos_emulation::check;
using dos_emulation::Machine;
using dos_emulation::Program;

constexpr uint16_t kSamplesLeftInTick = 1000;

// The most instructions a sample may cost on each route, from the entry to its iret: enough
// for 62799 Hz on a 386 of the period, with time left for the show.
struct Goal {
    const char* steps;
    int instructions;
};
constexpr Goal kGoals[] = {
    {"LptDacSteps", 50},       {"SilentSteps", 50},          {"DualLptSteps", 58},  {"StereoDacSteps", 58},
    {"SoundBlasterSteps", 60}, {"SoundBlasterProSteps", 60}, {"SpeakerSteps", 60},
};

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

void count_instruction(uc_engine*, uint64_t, uint32_t, void* count) { ++*static_cast<int*>(count); }
uint32_t read_port(uc_engine*, uint32_t, int, void*) { return 0xFF; }
void write_port(uc_engine*, uint32_t, int, uint32_t, void*) {}

// One timer interrupt of the route in a fresh copy of the program: its instructions from the
// entry's first to its iret. Clears `registers_kept` when the foreground's registers do not
// all come back.
int instructions_of_one_sample(const Program& p, uint32_t route, bool& registers_kept) {
    Machine m(p);
    m.install_timer_routine(p, route);
    // player::Clock: samples_per_tick, then sample_countdown.
    const uint16_t clock[2] = {kSamplesLeftInTick, kSamplesLeftInTick};
    m.write(p.data_address("_ZN6player5ClockE"), clock, sizeof clock);

    // The foreground's registers, each with a value of its own, high words included.
    int foreground[std::size(kForegroundRegisters)];
    for (size_t r = 0; r < std::size(kForegroundRegisters); ++r) {
        foreground[r] = r < 4 ? Machine::kForegroundSegment + static_cast<int>(r) : static_cast<int>(0x13572468u * (r + 1));
        m.set_reg(kForegroundRegisters[r].id, foreground[r]);
    }

    int count = 0;
    uc_hook hooks[3];
    check(uc_hook_add(m.uc(), &hooks[0], UC_HOOK_CODE, reinterpret_cast<void*>(count_instruction), &count, 1, 0), "code hook");
    check(uc_hook_add(m.uc(), &hooks[1], UC_HOOK_INSN, reinterpret_cast<void*>(read_port), nullptr, 1, 0, UC_X86_INS_IN), "in hook");
    check(uc_hook_add(m.uc(), &hooks[2], UC_HOOK_INSN, reinterpret_cast<void*>(write_port), nullptr, 1, 0, UC_X86_INS_OUT), "out hook");
    // The first interrupt of a run takes a few first-time branches; the second is what every
    // later sample of the tick costs.
    for (int sample = 0; sample < 2; ++sample) {
        m.set_reg(UC_X86_REG_CS, p.code_segment);
        count = 0;
        const std::string error = m.interrupt(p.code_address("timer_entry"), 10000);
        if (!error.empty()) {
            std::fprintf(stderr, "count-instructions: the timer interrupt: %s\n", error.c_str());
            std::exit(2);
        }
        for (size_t r = 0; r < std::size(kForegroundRegisters); ++r) {
            if (m.reg(kForegroundRegisters[r].id) != foreground[r]) {
                std::fprintf(stderr, "count-instructions: the timer interrupt does not give back %s\n", kForegroundRegisters[r].name);
                registers_kept = false;
            }
        }
    }
    return count;
}

// "void player::timer_routine<(anonymous namespace)::LptDacSteps>()": "LptDacSteps".
std::string route_name(const std::string& symbol) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status);
    std::string name = status == 0 ? demangled : symbol;
    std::free(demangled);
    const auto open = name.find('<'), close = name.rfind(">()");
    if (open != std::string::npos && close != std::string::npos && close > open) name = name.substr(open + 1, close - open - 1);
    const std::string anonymous = "(anonymous namespace)::";
    if (name.rfind(anonymous, 0) == 0) name = name.substr(anonymous.size());
    return name;
}

// The route's goal; 0 for a route that has none.
int goal_of(const std::string& route) {
    for (const Goal& goal : kGoals) {
        const size_t length = std::strlen(goal.steps);
        if (route.compare(0, length, goal.steps) == 0 && (route.size() == length || route[length] == '<')) return goal.instructions;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool goals = argc == 4 && std::strcmp(argv[3], "--goals") == 0;
    if (argc != 3 && !goals) {
        std::fprintf(stderr, "usage: count-instructions ZYKINTRO.EXE.elf ZYKINTRO.EXE [--goals]\n");
        return 2;
    }
    std::string why;
    const Program p = dos_emulation::load(argv[1], argv[2], why);
    if (!why.empty()) {
        std::fprintf(stderr, "count-instructions: %s\n", why.c_str());
        return 2;
    }
    bool registers_kept = true, within_goals = true;
    std::printf("instructions per output sample, timer entry to iret:\n");
    for (const auto& [symbol, address] : p.symbols) {
        if (symbol.find("13timer_routineI") == std::string::npos) continue;
        const std::string route = route_name(symbol);
        const int count = instructions_of_one_sample(p, address, registers_kept);
        const int goal = goal_of(route);
        const bool over = goal == 0 || count > goal;
        std::printf("  %-28s %3d  (goal %d)%s\n", route.c_str(), count, goal, over ? "  OVER" : "");
        within_goals = within_goals && !over;
    }
    if (goals && !within_goals) std::fprintf(stderr, "count-instructions: a route is over its goal, or has none\n");
    return registers_kept && (within_goals || !goals) ? 0 : 1;
}
