// The player tables for the replay rates of the set-up menu: steps, note numbers and the
// speaker curve with its scaling.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

#include "src/module/player_tables.h"

namespace {

const std::vector<uint16_t> kMenuDivisors = {299, 150, 100, 75, 60, 50, 43, 38, 34, 27, 19};

uint16_t rate_of(uint16_t divisor) { return static_cast<uint16_t>(1193180 / divisor); }

void build_at(uint16_t rate) { build_player_tables(rate); }

struct StepCase {
    uint16_t rate, period, step_int, step_frac;
};

TEST(StepTable, WorkedValues) {
    const std::vector<StepCase> cases = {
        {15909, 111, 2, 1750}, {15909, 113, 1, 64934}, {15909, 428, 0, 34446}, {15909, 856, 0, 17223},
        {3990, 856, 1, 3137},  {62798, 111, 0, 33648},
    };
    for (const StepCase& c : cases) {
        build_at(c.rate);
        EXPECT_EQ(StepTable.step_int[c.period], c.step_int) << c.rate << " Hz, period " << c.period;
        EXPECT_EQ(StepTable.step_frac[c.period], c.step_frac) << c.rate << " Hz, period " << c.period;
    }
}

struct MenuRateSteps {
    uint16_t divisor, rate;
    // The step at periods 111 (the lowest a slide reaches), 428, 856 (the lowest note) and 4095
    // (the highest a cell can hold), as {whole bytes, 65536ths}.
    uint16_t steps[4][2];
};

// Worked out by hand for each rate of the menu: q = 3579000 div period, whole bytes q div rate,
// fraction (q mod rate) x 65536 div rate. The second division truncates apart from the first:
// at 15909 Hz one division of 3579000 x 65536 by 428 x 15909 would give 34447, not 34446.
const MenuRateSteps kMenuRateSteps[] = {
    {299, 3990, {{8, 5305}, {2, 6274}, {1, 3137}, {0, 14339}}},
    {150, 7954, {{4, 3518}, {1, 3361}, {0, 34448}, {0, 7192}}},
    {100, 11931, {{2, 46036}, {0, 45931}, {0, 22965}, {0, 4795}}},
    {75, 15909, {{2, 1750}, {0, 34446}, {0, 17223}, {0, 3596}}},
    {60, 19886, {{1, 40723}, {0, 27557}, {0, 13778}, {0, 2877}}},
    {50, 23863, {{1, 23014}, {0, 22964}, {0, 11482}, {0, 2397}}},
    {43, 27748, {{1, 10616}, {0, 19749}, {0, 9874}, {0, 2061}}},
    {38, 31399, {{1, 1761}, {0, 17453}, {0, 8726}, {0, 1822}}},
    {34, 35093, {{0, 60213}, {0, 15615}, {0, 7807}, {0, 1630}}},
    {27, 44191, {{0, 47816}, {0, 12400}, {0, 6200}, {0, 1294}}},
    {19, 62798, {{0, 33648}, {0, 8726}, {0, 4363}, {0, 911}}},
};

// Every 12-bit period at every menu rate: the worked steps, 0 below 111, from 111 on a step that
// is never 0 and never grows with the period (also above 856, where slides go), and at most 8
// whole bytes per sample within the three octaves.
TEST(StepTable, EveryPeriodAtEveryMenuRate) {
    ASSERT_EQ(std::size(kMenuRateSteps), kMenuDivisors.size());
    for (const MenuRateSteps& m : kMenuRateSteps) {
        ASSERT_EQ(rate_of(m.divisor), m.rate);
        build_at(m.rate);
        const uint16_t periods[4] = {111, 428, 856, 4095};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(StepTable.step_int[periods[i]], m.steps[i][0]) << m.rate << " Hz, period " << periods[i];
            EXPECT_EQ(StepTable.step_frac[periods[i]], m.steps[i][1]) << m.rate << " Hz, period " << periods[i];
        }
        uint32_t previous = UINT32_MAX;
        for (uint32_t period = 0; period < kPeriodEntries; ++period) {
            const uint32_t step = uint32_t{StepTable.step_int[period]} << 16 | StepTable.step_frac[period];
            if (period < 111) {
                ASSERT_EQ(step, 0u) << m.rate << " Hz, period " << period;
                continue;
            }
            ASSERT_NE(step, 0u) << m.rate << " Hz, period " << period;
            ASSERT_LE(step, previous) << m.rate << " Hz, period " << period;
            if (period <= 856) {
                ASSERT_LE(StepTable.step_int[period], 8u) << m.rate << " Hz, period " << period;
            }
            previous = step;
        }
    }
}

TEST(StepTable, RebuildingForAnotherRateLeavesNothingBehind) {
    build_at(15909);
    const StepTableSet first = StepTable;
    build_at(3990);
    build_at(15909);
    for (uint16_t period = 0; period < kPeriodEntries; ++period) {
        ASSERT_EQ(StepTable.step_int[period], first.step_int[period]) << period;
        ASSERT_EQ(StepTable.step_frac[period], first.step_frac[period]) << period;
    }
}

TEST(NoteNumberTable, NotesOfTheTableAndTheNearestForAllOthers) {
    build_at(15909);
    for (const auto& [period, note] : std::vector<std::pair<uint16_t, uint16_t>>{{856, 0}, {428, 12}, {214, 24}, {113, 35}}) {
        EXPECT_EQ(NoteNumberTable[period], note) << period;
    }
    for (uint16_t k = 0; k < kNotes; ++k) EXPECT_EQ(NoteNumberTable[PeriodTable[k]], k) << k;
    EXPECT_EQ(NoteNumberTable[0], 0) << "no note";
    // Any other period: the note nearest in pitch, i.e. in the logarithm of the period.
    for (uint16_t period = 1; period < kPeriodEntries; ++period) {
        const uint16_t got = NoteNumberTable[period];
        ASSERT_LT(got, kNotes) << period;
        const double distance = std::fabs(std::log(double(period) / PeriodTable[got]));
        for (uint16_t k = 0; k < kNotes; ++k) {
            ASSERT_LE(distance, std::fabs(std::log(double(period) / PeriodTable[k])) + 1e-12)
                << "period " << period << " got note " << got << ", note " << k << " is nearer";
        }
    }
    EXPECT_EQ(NoteNumberTable[4095], 0);
    EXPECT_EQ(NoteNumberTable[1], 35);
}

TEST(PeriodTable, ThreeOctavesFallingFrom856To113) {
    EXPECT_EQ(PeriodTable[0], 856);
    EXPECT_EQ(PeriodTable[12], 428);
    EXPECT_EQ(PeriodTable[24], 214);
    EXPECT_EQ(PeriodTable[35], 113);
    for (uint16_t k = 1; k < kNotes; ++k) EXPECT_LT(PeriodTable[k], PeriodTable[k - 1]) << k;
}

double logistic(int j) { return 4 + 250 / (1 + std::exp(-(j - 127.5) / 19)); }

TEST(SpeakerCurve, AnSCurveWithinTheLogisticBandThroughTheTellingValues) {
    std::vector<int> v(256);
    for (int j = 0; j < 256; ++j) {
        v[j] = SpeakerCurve[4 * j];
        for (int s = 4 * j; s < 4 * j + 4; ++s) {
            ASSERT_EQ(SpeakerCurve[s], v[j]) << "sum " << s;
        }
        EXPECT_LE(std::fabs(v[j] - logistic(j)), 2.25) << "j " << j;
        if (j > 0) {
            EXPECT_GE(v[j], v[j - 1]) << "j " << j;
        }
    }
    for (int j = 0; j <= 37; ++j) EXPECT_EQ(v[j], 4) << j;
    for (int j = 38; j <= 45; ++j) EXPECT_EQ(v[j], 5) << j;
    for (int j = 217; j <= 254; ++j) EXPECT_EQ(v[j], 253) << j;
    const std::vector<std::pair<int, int>> telling = {{64, 12},   {80, 23},   {96, 44},   {112, 79},  {120, 103},
                                                      {126, 125}, {127, 128}, {128, 129}, {136, 157}, {144, 181},
                                                      {160, 214}, {176, 235}, {192, 246}, {208, 251}, {255, 254}};
    for (const auto& [j, value] : telling) EXPECT_EQ(v[j], value) << "j " << j;
}

TEST(SpeakerLevelTable, UnscaledAtTheLowestRateScaledAbove) {
    build_at(3990);
    for (uint16_t s = 0; s < kSpeakerLevels; ++s) {
        ASSERT_EQ(SpeakerLevelTable[s], SpeakerCurve[s]) << s;
    }

    // 15909: d = 159. Sum 1020 has curve value 254, sum 508 has 128, sum 0 has 4.
    build_at(15909);
    EXPECT_EQ(SpeakerLevelTable[1020], 71);
    EXPECT_EQ(SpeakerLevelTable[508], 36);
    EXPECT_EQ(SpeakerLevelTable[0], 1);
    for (uint16_t s = 0; s < kSpeakerLevels; ++s) {
        ASSERT_EQ(SpeakerLevelTable[s], SpeakerCurve[s] * 45 / 159) << s;
    }

    build_at(62798);
    EXPECT_EQ(SpeakerLevelTable[0], 0);
    EXPECT_EQ(SpeakerLevelTable[1020], 254 * 45 / 627);
}

// A count longer than one output sample would still be running when the next one is loaded.
TEST(SpeakerLevelTable, NoCountOutlastsOneSampleAtAnyMenuRate) {
    for (const uint16_t divisor : kMenuDivisors) {
        build_at(rate_of(divisor));
        for (uint16_t s = 0; s <= 1020; ++s) {
            ASSERT_LT(SpeakerLevelTable[s], divisor) << "divisor " << divisor << " sum " << s;
        }
    }
}

}  // namespace
