// ZYKINTRO.EXE's processor check, run in an emulated 386 from the program's first instruction.
// The emulator is a 386 or later; an 8086 (or 80186) and an 80286 are played by giving the
// check's two reads of the flags what those processors answer: bits 12 to 15 always 1 on the
// 8086, always 0 on the 80286 in real mode.
#include <gtest/gtest.h>

#include <string>

#include "platform/dos/emulated_program.h"

namespace {

using dos_emulation::Machine;
using dos_emulation::Program;

enum class Processor { i8086, i80286, i80386 };

struct Case {
    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
    const char* name;
    Processor processor;
};

struct Watch {
    const Program* program = nullptr;
    Processor processor = Processor::i80386;
    std::string printed;
    int return_code = -1;
    int dos_calls = 0;
    uint32_t highest_ip = 0;
};

void on_instruction(uc_engine* uc, uint64_t address, uint32_t, void* user) {
    Watch& w = *static_cast<Watch*>(user);
    const uint32_t ip = static_cast<uint32_t>(address) - uint32_t{w.program->code_segment} * 16;
    if (ip > w.highest_ip) w.highest_ip = ip;
    int ax = 0;
    uc_reg_read(uc, UC_X86_REG_AX, &ax);
    if (w.processor == Processor::i8086 && ip == w.program->symbol("flags_read_cleared")) ax |= 0xF000;
    if (w.processor == Processor::i80286 && ip == w.program->symbol("flags_read_set")) ax &= 0x0FFF;
    uc_reg_write(uc, UC_X86_REG_AX, &ax);
}

// DOS: print a string (09h), end the program (4Ch); anything else is a failure.
void on_interrupt(uc_engine* uc, uint32_t number, void* user) {
    Watch& w = *static_cast<Watch*>(user);
    ++w.dos_calls;
    int ax = 0, dx = 0, ds = 0;
    uc_reg_read(uc, UC_X86_REG_AX, &ax);
    uc_reg_read(uc, UC_X86_REG_DX, &dx);
    uc_reg_read(uc, UC_X86_REG_DS, &ds);
    if (number == 0x21 && (ax >> 8) == 0x09) {
        for (uint32_t at = static_cast<uint32_t>(ds) * 16 + static_cast<uint32_t>(dx);; ++at) {
            char c = 0;
            uc_mem_read(uc, at, &c, 1);
            if (c == '$' || w.printed.size() > 200) break;
            w.printed += c;
        }
        return;
    }
    if (number == 0x21 && (ax >> 8) == 0x4C) w.return_code = ax & 0xFF;
    uc_emu_stop(uc);
}

class ProcessorCheck : public testing::TestWithParam<Case> {};

TEST_P(ProcessorCheck, AnOlderProcessorGetsOneLineAndReturnCode1) {
    std::string why;
    const Program p = dos_emulation::load(ZYK_DOS_ELF, ZYK_DOS_DIR "/ZYKINTRO.EXE", why);
    ASSERT_TRUE(why.empty()) << why;
    Machine m(p);
    const int flags = 0x0202;
    m.set_reg(UC_X86_REG_EFLAGS, flags);
    Watch w;
    w.program = &p;
    w.processor = GetParam().processor;
    uc_hook code, interrupt;
    dos_emulation::check(uc_hook_add(m.uc(), &code, UC_HOOK_CODE, reinterpret_cast<void*>(on_instruction), &w, 1, 0), "code hook");
    dos_emulation::check(uc_hook_add(m.uc(), &interrupt, UC_HOOK_INTR, reinterpret_cast<void*>(on_interrupt), &w, 1, 0), "interrupt hook");
    const std::string error = m.run(p.code_address("start"), p.code_address("processor_386"), 1000);
    ASSERT_TRUE(error.empty()) << error;

    const uint32_t first_386_instruction = p.symbol("processor_386");
    if (GetParam().processor == Processor::i80386) {
        EXPECT_EQ(w.dos_calls, 0);
        EXPECT_EQ(m.reg(UC_X86_REG_IP), static_cast<int>(first_386_instruction)) << "the start-up goes on";
        // Interrupt, direction and trap flag, IOPL and NT: the check's own writes are undone.
        constexpr int kSystemFlags = 0x7700;
        EXPECT_EQ(m.reg(UC_X86_REG_EFLAGS) & kSystemFlags, flags & kSystemFlags) << "the flags as DOS handed them over";
    } else {
        EXPECT_EQ(w.printed, "This program needs an 80386 or later.\r\n");
        EXPECT_EQ(w.return_code, 1);
        EXPECT_EQ(w.dos_calls, 2) << "the line and the end, nothing else";
        EXPECT_LT(w.highest_ip, first_386_instruction) << "no instruction of the 386 part ran";
    }
}

INSTANTIATE_TEST_SUITE_P(Processors, ProcessorCheck,
                         testing::Values(Case{"An8086", Processor::i8086}, Case{"An80286", Processor::i80286},
                                         Case{"A386", Processor::i80386}),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
