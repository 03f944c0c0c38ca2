#include "module/player_tables.h"


StepTableSet StepTable;
uint16_t NoteNumberTable[kPeriodEntries];
uint8_t SpeakerLevelTable[kSpeakerLevels];

namespace {

// Periods below the lowest a slide may reach give step 0 and hold their voice still; the bound
// also keeps q = kPeriodClockHz / period within 16 bits, which it leaves below period 55.
constexpr uint16_t kLowestSteppedPeriod = 111;
// Rates up to this many hundred samples per second leave the speaker curve unscaled.
constexpr uint16_t kUnscaledSpeakerRate = 45;

// Two truncating divisions, the first before the second: q is cut to whole samples per second
// before it is split into whole and fractional bytes per output sample. The step is therefore
// slightly below 3579000 * 65536 / (period * output_rate), and that is the pitch the player has.
// Periods above the lowest note follow the same formula, so a slide below it stays smooth.
void build_step_table(uint16_t output_rate) {
    for (uint16_t period = 0; period < kLowestSteppedPeriod; ++period) {
        StepTable.step_int[period] = 0;
        StepTable.step_frac[period] = 0;
    }
    for (uint16_t period = kLowestSteppedPeriod; period < kPeriodEntries; ++period) {
        const uint16_t q = static_cast<uint16_t>(kPeriodClockHz / period);
        StepTable.step_int[period] = static_cast<uint16_t>(q / output_rate);
        const uint32_t rest = q % output_rate;
        StepTable.step_frac[period] = static_cast<uint16_t>((rest << 16) / output_rate);
    }
}

// A period between two notes of the table gets the note nearer in pitch: the boundary between
// neighbouring periods a > b is their geometric mean, so p belongs to b when p * p <= a * b.
// Periods above the lowest note give note 0, below the highest note 35, so the arpeggio always
// has a note to start from. Period 0 means "no note" and gives 0.
void build_note_number_table() {
    NoteNumberTable[0] = 0;
    uint16_t note = 0;
    for (uint16_t period = kPeriodEntries - 1; period > 0; --period) {
        while (note + 1 < kNotes &&
               uint32_t{period} * period <= uint32_t{PeriodTable[note]} * PeriodTable[note + 1]) {
            ++note;
        }
        NoteNumberTable[period] = note;
    }
}

// Scaled so that the longest count, 254 * 45 / (output_rate / 100), is shorter than one output
// sample at every divisor from 19 to 299: the speaker is never still on when the next count comes.
void build_speaker_level_table(uint16_t output_rate) {
    uint16_t hundreds = static_cast<uint16_t>(output_rate / 100);
    if (hundreds <= kUnscaledSpeakerRate) hundreds = kUnscaledSpeakerRate;
    for (uint16_t sum = 0; sum < kSpeakerLevels; ++sum) {
        SpeakerLevelTable[sum] = static_cast<uint8_t>(SpeakerCurve[sum] * kUnscaledSpeakerRate / hundreds);
    }
}

}  // namespace

void build_player_tables(uint16_t output_rate) {
    build_step_table(output_rate);
    build_note_number_table();
    build_speaker_level_table(output_rate);
}
