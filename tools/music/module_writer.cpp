/*
 * Turns a Module into the bytes of a music file, after proving that it keeps the format's and the
 * player's limits. write_module runs check_module first, which goes through the instruments, the
 * order list and each pattern cell and stops at the first broken limit. The helpers return a
 * reason or an empty string, and the caller puts the place in front. The writing code then copies
 * and narrows values without tests of its own, relying on that check.
 */
#include "tools/music/module_writer.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace music {
namespace {

// The struct serves as a map of the record: values are stored byte by byte at its offsets, so the
// host's byte order doesn't matter.
constexpr size_t kRecordBytes = sizeof(InstrumentRecord);
// Offsets in a record on disk.
constexpr size_t kLengthOffset = offsetof(InstrumentRecord, length);
constexpr size_t kVolumeOffset = offsetof(InstrumentRecord, volume);
constexpr size_t kLoopStartOffset = offsetof(InstrumentRecord, loop_start);
constexpr size_t kLoopLengthOffset = offsetof(InstrumentRecord, loop_length);
constexpr uint8_t kMaxVolume = 64;
constexpr uint8_t kMaxBreakRow = kRowsPerPattern - 1;
constexpr uint8_t kRestartByte = 0x7F;

bool is_player_period(uint16_t period) {
    return std::find(std::begin(PeriodTable), std::end(PeriodTable), period) != std::end(PeriodTable);
}

std::string check_instrument(const Instrument& instrument) {
    const uint32_t size = static_cast<uint32_t>(instrument.data.size());
    // put_text copies without a limit, so a longer name would run into the fields behind it.
    if (instrument.name.size() > kInstrumentNameBytes) return "name longer than 22 bytes";
    if (instrument.volume > kMaxVolume) return "default volume above 64";
    // Lengths are stored in words. 101 bytes would be recorded as 50 words, and the next sample
    // would be read from one byte too early.
    if (size % 2 != 0) return "sample length " + std::to_string(size) + " is odd";
    if (size > kMaxSampleBytes) return "sample of " + std::to_string(size) + " bytes, at most 65534";
    if (instrument.loop_length_bytes == 0) {
        if (instrument.loop_start_bytes != 0) return "loop start without a loop length";
        return "";
    }
    // Start 200 with length 800 ends at 1000 and fits a sample of exactly 1000 bytes; length 802
    // doesn't. Start 0 with length 2 would be written just like "no loop".
    const uint32_t loop_end = instrument.loop_start_bytes + instrument.loop_length_bytes;
    if (instrument.loop_start_bytes % 2 != 0 || instrument.loop_length_bytes % 2 != 0)
        return "loop start and length must be whole words";
    // The reader takes a loop ending at byte 2 or earlier as no loop at all.
    if (loop_end <= 2) return "loop ends at byte " + std::to_string(loop_end) + ", must be above 2";
    if (loop_end > size)
        return "loop ends at byte " + std::to_string(loop_end) + ", past the sample's " +
               std::to_string(size);
    return "";
}

// Stores the high byte first: 0x1234 becomes 0x12, 0x34. Bits above the low 16 are dropped, so
// callers pass values already checked to fit.
void put16(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    bytes[at] = static_cast<uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<uint8_t>(value);
}

// Adds no terminator or padding; the rest of the field keeps the zeros write_module filled in.
void put_text(std::vector<uint8_t>& bytes, size_t at, const std::string& text) {
    std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

std::string check_cell(const Cell& cell) {
    // Period 0 means no note and skips the table; other values must match an entry exactly, as
    // nothing is rounded to the nearest note.
    if (cell.period != 0 && !is_player_period(cell.period))
        return "period " + std::to_string(cell.period) + " is not one of the player's notes";
    if (cell.instrument > kInstruments)
        return "instrument " + std::to_string(cell.instrument) + ", at most 31";
    if (cell.effect > 0xF) return "effect " + std::to_string(cell.effect) + ", at most 15";
    if (cell.effect == 0x7 || cell.effect == 0x8 || cell.effect == 0xE)
        return "effect " + std::to_string(cell.effect) + " is not played by the player";
    // The row is compared as a plain number: 0x3F (63) passes, 0x40 (64) doesn't.
    if (cell.effect == kPatternBreak && cell.param > kMaxBreakRow)
        return "pattern break to row " + std::to_string(cell.param) + ", rows are 0..63";
    // This effect carries either a speed or a tempo, split at kFirstTempoParam. Smaller params are
    // speeds and pass here; as a tempo, 79 is refused and 80 accepted.
    if (cell.effect == kSetSpeed && cell.param >= kFirstTempoParam && cell.param < kMinTempo)
        return "tempo " + std::to_string(cell.param) + ", at least 80";
    return "";
}

std::string check_module(const Module& module) {
    if (module.title.size() > kTitleBytes) return "title longer than 20 bytes";
    for (int i = 0; i < kInstruments; ++i) {
        const std::string why = check_instrument(module.instruments[i]);
        if (!why.empty()) return "instrument " + std::to_string(i + 1) + ": " + why;
    }
    // An empty list must be stopped here, because max_element below is dereferenced. The upper
    // bound keeps the copy in write_module inside the order table.
    if (module.orders.empty() || module.orders.size() > kOrderEntries)
        return "song of " + std::to_string(module.orders.size()) + " order entries, must be 1..128";
    if (module.patterns.empty() || module.patterns.size() > kMaxPatterns)
        return std::to_string(module.patterns.size()) + " patterns, must be 1..64";
    for (size_t i = 0; i < module.orders.size(); ++i) {
        if (module.orders[i] >= module.patterns.size())
            return "order entry " + std::to_string(i) + " names pattern " +
                   std::to_string(module.orders[i]) + ", which is not written";
    }
    // The reader counts the patterns from the order list, so a pattern past the highest entry
    // would be read as sample data.
    const uint8_t highest = *std::max_element(module.orders.begin(), module.orders.end());
    // The loop above already ruled out entries that are too high, so a mismatch means surplus
    // patterns. Orders 0, 2 need exactly three patterns; pattern 1 may go unplayed.
    if (highest + 1u != module.patterns.size())
        return "pattern " + std::to_string(highest + 1) + " is written but the order list ends at " +
               std::to_string(highest);
    for (size_t p = 0; p < module.patterns.size(); ++p) {
        for (int row = 0; row < kRowsPerPattern; ++row) {
            for (int channel = 0; channel < kChannels; ++channel) {
                const std::string why = check_cell(module.patterns[p].at(row, channel));
                if (!why.empty())
                    return "pattern " + std::to_string(p) + " row " + std::to_string(row) +
                           " channel " + std::to_string(channel + 1) + ": " + why;
            }
        }
    }
    return "";
}

// A refused module leaves `bytes` untouched; success replaces its old contents and leaves `error`
// empty.
bool write_module(const Module& module, std::vector<uint8_t>& bytes, std::string& error) {
    error = check_module(module);
    if (!error.empty()) return false;

    size_t sample_bytes = 0;
    for (const Instrument& instrument : module.instruments) sample_bytes += instrument.data.size();
    const size_t pattern_bytes = module.patterns.size() * kPatternBytes;
    // Sets the final size at once, since the writes below index into the buffer and never grow it.
    // The zeros also serve as text padding and unused order entries.
    bytes.assign(kLongHeaderBytes + pattern_bytes + sample_bytes, 0);

    put_text(bytes, 0, module.title);
    for (int i = 0; i < kInstruments; ++i) {
        const Instrument& instrument = module.instruments[i];
        const size_t record = kTitleBytes + kRecordBytes * i;
        put_text(bytes, record, instrument.name);
        put16(bytes, record + kLengthOffset, static_cast<uint32_t>(instrument.data.size() / 2));
        bytes[record + kVolumeOffset] = instrument.volume;
        // Without a loop: start 0, length one word, the reader's sign for "no loop".
        const uint32_t loop_words = instrument.loop_length_bytes ? instrument.loop_length_bytes / 2 : 1;
        // Bytes become words: start 200 and length 800 are stored as 100 and 400. Without a loop
        // the start is 0, as check_instrument insists.
        put16(bytes, record + kLoopStartOffset, instrument.loop_start_bytes / 2);
        put16(bytes, record + kLoopLengthOffset, loop_words);
    }
    bytes[kSongLengthOffset] = static_cast<uint8_t>(module.orders.size());
    // The restart byte means nothing to the intro, which always starts over at entry 0, but
    // other players read it: files with the "M.K." tag have 0x7F there, and a player that
    // finds a smaller value may take the file for the older format before the tag and play it
    // by that format's rules.
    bytes[kSongLengthOffset + 1] = kRestartByte;
    std::copy(module.orders.begin(), module.orders.end(), bytes.begin() + kOrdersOffset);
    std::copy(std::begin(kSignatures[0]), std::end(kSignatures[0]), bytes.begin() + kSignatureOffset);

    // Runs on through patterns and then samples, ending at bytes.size().
    size_t at = kLongHeaderBytes;
    // Patterns go out by number, not in playing order. Cells are held row by row, so a row's
    // channels lie side by side.
    for (const Pattern& pattern : module.patterns) {
        for (const Cell& cell : pattern.cells) {
            const CellBytes packed = encode_cell(PatternCell{cell.period, cell.instrument, cell.effect, cell.param});
            std::copy(std::begin(packed.bytes), std::end(packed.bytes), bytes.begin() + static_cast<std::ptrdiff_t>(at));
            at += kCellBytes;
        }
    }
    // Samples follow in instrument order with nothing between them, so their places depend on the
    // recorded lengths. An empty one adds no bytes; the cast keeps the bit pattern, -1 becoming
    // 0xFF.
    for (const Instrument& instrument : module.instruments) {
        for (int8_t value : instrument.data) bytes[at++] = static_cast<uint8_t>(value);
    }
    return true;
}

}  // namespace music
