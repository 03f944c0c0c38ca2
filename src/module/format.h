// The module file's format, written down once: the header as it lies on disk, the signatures
// that tell the two layouts apart, the pattern cell, the effect numbers and the note periods.
// The reader and the player, the music tool's writer, the tests and the fuzz harnesses all take
// them from here. Plain constants and constexpr functions only, so that any build can include it.
#pragma once

#include <stdint.h>

constexpr uint16_t kInstruments = 31;
constexpr uint16_t kOrderEntries = 128;
constexpr uint16_t kChannels = 4;
constexpr uint16_t kRowsPerPattern = 64;
constexpr uint16_t kCellBytes = 4;
constexpr uint16_t kRowBytes = kChannels * kCellBytes;
constexpr uint16_t kPatternBytes = kRowsPerPattern * kRowBytes;  // 1024
constexpr uint16_t kTitleBytes = 20;
constexpr uint16_t kInstrumentNameBytes = 22;

// One instrument record as the file holds it (30 bytes, words big-endian, the length and, in
// the 31-instrument layout, the loop counted in words).
struct InstrumentRecord {
    uint8_t name[kInstrumentNameBytes];
    uint16_t length;
    uint8_t finetune;
    uint8_t volume;
    uint16_t loop_start;
    uint16_t loop_length;
};
static_assert(sizeof(InstrumentRecord) == 30, "a record on disk");

// The 31-instrument header (1084 bytes); the patterns follow it, then the samples.
struct ModuleHeaderRecord {
    uint8_t title[kTitleBytes];
    InstrumentRecord instruments[kInstruments];
    uint8_t song_length;
    uint8_t restart_position;
    uint8_t orders[kOrderEntries];
    uint8_t signature[4];
};
static_assert(sizeof(ModuleHeaderRecord) == 1084, "the 31-instrument header");

constexpr uint16_t kLongHeaderBytes = sizeof(ModuleHeaderRecord);
constexpr uint16_t kSongLengthOffset = kTitleBytes + kInstruments * sizeof(InstrumentRecord);  // 950
constexpr uint16_t kOrdersOffset = kSongLengthOffset + 2;                                         // 952
constexpr uint16_t kSignatureOffset = kOrdersOffset + kOrderEntries;                              // 1080
static_assert(kSignatureOffset + 4 == kLongHeaderBytes, "the signature ends the header");

// The 15-instrument header has no signature: title and 15 records, then the song length, the
// restart position and the order list, as the long header has them after its 31 records.
constexpr uint16_t kShortLayoutInstruments = 15;
constexpr uint16_t kShortRecordsBytes = kTitleBytes + kShortLayoutInstruments * sizeof(InstrumentRecord);
constexpr uint16_t kSongBytes = 2 + kOrderEntries;  // song_length, restart_position, orders
constexpr uint16_t kShortHeaderBytes = kShortRecordsBytes + kSongBytes;
static_assert(kShortHeaderBytes == 600, "the 15-instrument header");

// The signatures at kSignatureOffset that mark the 31-instrument layout; any other file is read
// as the 15-instrument one.
constexpr uint8_t kSignatureBytes = 4;
constexpr uint8_t kSignatures[][kSignatureBytes] = {{'M', '.', 'K', '.'}, {'F', 'L', 'T', '4'}};

// The note periods of three octaves, lowest note first: note number k sounds at period
// PeriodTable[k]. The values are the ones trackers write into pattern cells, so a note read from
// a pattern is found here exactly.
constexpr uint16_t kNotes = 36;
inline constexpr uint16_t PeriodTable[kNotes] = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,
};

// A sample plays at kPeriodClockHz / period samples per second.
constexpr uint32_t kPeriodClockHz = 3579000;

// What this player can hold. PatternMemory holds at most this many patterns: pattern offsets
// are 16-bit.
constexpr uint16_t kMaxPatterns = 64;
// The longest sample kept: a 16-bit byte length counted in words. Longer ones are cut to this.
constexpr uint16_t kMaxSampleBytes = 65534;

// Effect numbers of a pattern cell; 7, 8 and E have no effect in this player.
enum Effect : uint16_t {
    kArpeggio = 0x0,
    kSlideUp = 0x1,
    kSlideDown = 0x2,
    kTonePortamento = 0x3,
    kVibrato = 0x4,
    kPortamentoAndVolumeSlide = 0x5,
    kVibratoAndVolumeSlide = 0x6,
    kSampleOffset = 0x9,
    kVolumeSlide = 0xA,
    kPositionJump = 0xB,
    kSetVolume = 0xC,
    kPatternBreak = 0xD,
    kSetSpeed = 0xF,
};
// F with a parameter from here on sets the tempo, below it the ticks per row.
constexpr uint16_t kFirstTempoParam = 32;

// One cell of a pattern row, its four bytes apart:
//   byte 0: instrument high nibble | period bits 11..8
//   byte 1: period bits 7..0
//   byte 2: instrument low nibble << 4 | effect
//   byte 3: effect parameter
struct PatternCell {
    uint16_t period = 0;      // 0..4095; 0: no note
    uint16_t instrument = 0;  // 0..255; 0: none, above 31: names none
    uint16_t effect = 0;      // 0..15
    uint16_t param = 0;       // 0..255
};

constexpr PatternCell decode_cell(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
    return PatternCell{static_cast<uint16_t>((b0 & 0x0F) << 8 | b1), static_cast<uint16_t>((b0 & 0xF0) | b2 >> 4),
                       static_cast<uint16_t>(b2 & 0x0F), b3};
}

constexpr PatternCell decode_cell(const uint8_t (&bytes)[kCellBytes]) {
    return decode_cell(bytes[0], bytes[1], bytes[2], bytes[3]);
}

// The bytes of a cell; fields wider than the cell holds lose their upper bits.
struct CellBytes {
    uint8_t bytes[kCellBytes];
};

constexpr CellBytes encode_cell(const PatternCell& cell) {
    return CellBytes{{static_cast<uint8_t>((cell.instrument & 0xF0) | (cell.period >> 8 & 0x0F)),
                      static_cast<uint8_t>(cell.period & 0xFF),
                      static_cast<uint8_t>((cell.instrument & 0x0F) << 4 | (cell.effect & 0x0F)),
                      static_cast<uint8_t>(cell.param & 0xFF)}};
}
