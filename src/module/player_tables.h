// The tables that turn periods into 16.16 steps and note numbers, and four-voice sums into
// speaker counts, for the replay rate in use; built once per playback start.
#pragma once

#include <stdint.h>

#include "module/format.h"

// Every 12-bit period a pattern cell can hold has an entry, so no lookup leaves a table.
constexpr uint16_t kPeriodEntries = 4096;
constexpr uint16_t kSpeakerLevels = 1024;

struct StepTableSet {
    uint16_t step_int[kPeriodEntries];
    uint16_t step_frac[kPeriodEntries];
};

extern const uint8_t SpeakerCurve[kSpeakerLevels];   // the unscaled speaker curve
extern StepTableSet StepTable;
extern uint16_t NoteNumberTable[kPeriodEntries];
extern uint8_t SpeakerLevelTable[kSpeakerLevels];

// Fills StepTable, NoteNumberTable and SpeakerLevelTable for output_rate (samples per second,
// not 0). Every entry is written, so the tables depend on nothing that came before.
void build_player_tables(uint16_t output_rate);
