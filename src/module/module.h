// The music module in memory: the header, the five instrument tables, the pattern block and
// one sample block per instrument, all read once by load_module and only read afterwards.
#pragma once

#include <stdint.h>

constexpr uint16_t kInstruments = 31;
constexpr uint16_t kOrderEntries = 128;
constexpr uint16_t kPatternBytes = 1024;  // 64 rows of 4 cells of 4 bytes
constexpr uint16_t kNoLoop = 0xFFFF;

// One instrument record as the file holds it (30 bytes); after the load its numbers are in
// host order and bytes.
struct InstrumentRecord {
    uint8_t name[22];
    uint16_t length;
    uint8_t finetune;
    uint8_t volume;
    uint16_t loop_start;
    uint16_t loop_length;
};
static_assert(sizeof(InstrumentRecord) == 30, "a record on disk");

// Laid out like the 31-instrument header of the file (1084 bytes), so it is read in one go.
struct ModuleHeaderRecord {
    uint8_t title[20];
    InstrumentRecord instruments[kInstruments];
    uint8_t song_length;
    uint8_t restart_position;
    uint8_t orders[kOrderEntries];
    uint8_t signature[4];
};
static_assert(sizeof(ModuleHeaderRecord) == 1084, "the 31-instrument header");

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
// Gives every block of the module back to DOS.
void free_module();
