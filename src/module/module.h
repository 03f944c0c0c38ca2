// The music module in memory: the header as the file holds it, the five instrument tables in
// host numbers, the pattern block and one sample block per instrument, all read once by
// load_module and only read afterwards.
#pragma once

#include <stdint.h>

#include "machine/machine.h"
#include "module/format.h"

constexpr uint16_t kNoLoop = 0xFFFF;
// Bytes behind every sample (or behind its loop end) that continue it: repeats of the last byte,
// or the loop going on. The mixer tests ends once per tick, so a voice reads up to one tick's
// advance past an end, and a stopped voice keeps reading the byte it stopped on. The worst tick
// is tempo 32 (the slowest) at period 111: 2519 bytes at every menu rate; the rest is room for
// the few samples mixed while a row sets the tempo. A tail never goes past offset 65535.
constexpr uint16_t kSampleTailBytes = 2560;

// Entry i belongs to instrument number i + 1.
struct InstrumentTableSet {
    uint16_t sample_block[kInstruments];    // DOS segment of the sample and its tail; 0 = none
    uint16_t sample_length[kInstruments];   // bytes
    uint16_t default_volume[kInstruments];
    uint16_t loop_length[kInstruments];     // bytes, after clipping
    uint16_t loop_end[kInstruments];        // loop start + loop length; kNoLoop = no loop
};

extern ModuleHeaderRecord ModuleHeader;
extern InstrumentTableSet InstrumentTables;
extern uint16_t PatternMemory;  // DOS segment of the block with all patterns; 0 = none

// Reads the module file into the records above and DOS blocks. Fails when the file cannot be
// opened, and when the module cannot be held (then nothing stays allocated).
bool load_module(const char* file_name);

// Why the last load_module failed, and the DOS error code of the call that failed (0 when the
// module itself was refused).
enum class ModuleFailure : uint8_t {
    none,
    cannot_open,       // the file is not there or may not be read
    out_of_memory,     // DOS had no block for the patterns or a sample
    too_many_patterns,  // the song plays a pattern beyond kMaxPatterns
    too_short,          // the file ends inside its header
    patterns_cut        // the file ends inside its patterns
};
extern ModuleFailure module_failure;
extern uint16_t module_dos_error;

// The cell at offset_bytes of PatternMemory. Inline, the four reads written out: the row work
// reads four cells a row inside the timer routine.
inline PatternCell read_pattern_cell(uint16_t offset_bytes) {
    const uint16_t segment = PatternMemory;
    return decode_cell(machine::far_read8({segment, offset_bytes}),
                       machine::far_read8({segment, static_cast<uint16_t>(offset_bytes + 1)}),
                       machine::far_read8({segment, static_cast<uint16_t>(offset_bytes + 2)}),
                       machine::far_read8({segment, static_cast<uint16_t>(offset_bytes + 3)}));
}

// Gives every block of the module back to DOS.
void free_module();
// The records above as at program start: no module, no failure. Frees nothing: after
// free_module, or for a new machine whose memory holds none of the old blocks.
void reset_module();
