// What a run of ZYKINTRO.EXE leaves behind for the checker run after it (CHECK.EXE): the
// stacks' high-water marks, in the BIOS's intra-application area, 16 bytes at 0040:00F0 that
// DOS and the BIOS leave alone for programs to hand each other.
#pragma once

#include <stdint.h>

#include "src/machine/hardware.h"
#include "src/machine/machine.h"

struct RunRecord {
    uint16_t signature;           // kRunRecordSignature once a run has ended
    uint16_t stack_bytes;         // size of the foreground stack
    uint16_t stack_used_bytes;    // deepest the foreground reached, interrupt frames included
    uint16_t isr_stack_bytes;     // size of the interrupt stack
    uint16_t isr_stack_used_bytes;
    uint16_t overruns;            // timer entries that found the tick work still running
    uint16_t deepest_nesting;     // full entries and tick works in progress at once, at most
    uint16_t reserved;
};
static_assert(sizeof(RunRecord) == 16, "the intra-application area");

constexpr uint16_t kIntraApplicationArea = 0x00F0;
constexpr machine::FarPtr kRunRecordAt{hw::kBiosDataSegment, kIntraApplicationArea};
constexpr uint16_t kRunRecordSignature = 0x4B5A;  // "ZK"

// The intro's own start-up clears the record and has dos_terminate write it (through
// at_terminate); CHECK.EXE leaves it to be read.
void clear_run_record();
void leave_run_record();
extern void (*at_terminate)();
