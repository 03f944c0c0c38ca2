// The note periods of three octaves, lowest note first: note number k sounds at period
// PeriodTable[k]. The values are the ones trackers write into pattern cells, so a note read from
// a pattern is found here exactly.
#include "module/player_tables.h"

const uint16_t PeriodTable[kNotes] = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,
};
