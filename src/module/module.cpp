#include "module/module.h"

#include "machine/machine.h"

ModuleHeaderRecord ModuleHeader;
InstrumentTableSet InstrumentTables;
uint16_t PatternMemory = 0;
ModuleFailure module_failure = ModuleFailure::none;
uint16_t module_dos_error = 0;

namespace {

using machine::FarPtr;

constexpr uint16_t kParagraphBytes = 16;
constexpr uint16_t kPatternParagraphs = kPatternBytes / kParagraphBytes;
// A block of 64 KiB holds every offset a 16-bit position can take.
constexpr uint32_t kMaxBlockParagraphs = 0x10000 / kParagraphBytes;
// A loop must end beyond this to count: a loop of bytes 0..1 is how trackers write "no loop".
constexpr uint32_t kNoLoopEnd = 2;

// File words are big-endian; both builds run on x86, which stores words little-endian, so the
// two bytes of a word swap. Rotated as one word: clang compiles the same swap built from the two
// bytes into BSWAP, an instruction the 386 does not have.
uint16_t from_big_endian(const uint16_t& word) {
    return static_cast<uint16_t>(word << 8 | word >> 8);
}

bool fail(ModuleFailure why, uint16_t dos_error) {
    module_failure = why;
    module_dos_error = dos_error;
    return false;
}

}  // namespace

void reset_module() {
    uint8_t* header = reinterpret_cast<uint8_t*>(&ModuleHeader);
    for (uint16_t i = 0; i < sizeof ModuleHeader; ++i) header[i] = 0;
    uint8_t* tables = reinterpret_cast<uint8_t*>(&InstrumentTables);
    for (uint16_t i = 0; i < sizeof InstrumentTables; ++i) tables[i] = 0;
    PatternMemory = 0;
    module_failure = ModuleFailure::none;
    module_dos_error = 0;
}

namespace {

// Reads count bytes into a block; what the file no longer holds reads as silence, never as
// whatever the fresh block held: a module cut in its samples still plays what it has.
void read_block(uint16_t file, FarPtr to, uint16_t count) {
    const machine::DosResult got = machine::dos_read_far(file, to, count);
    const uint16_t read = got.ok && got.value <= count ? got.value : 0;
    if (read < count) {
        machine::fill_far({to.segment, static_cast<uint16_t>(to.offset + read)}, 0, static_cast<uint16_t>(count - read));
    }
}

// The file is closed and nothing of the module is kept.
bool give_up(uint16_t file, ModuleFailure why, uint16_t dos_error) {
    machine::dos_close(file);
    reset_module();
    return fail(why, dos_error);
}

bool read_whole(uint16_t file, void* to, uint16_t count) {
    const machine::DosResult got = machine::dos_read(file, to, count);
    return got.ok && got.value == count;
}

bool has_long_layout(uint16_t file) {
    uint8_t signature[kSignatureBytes] = {0, 0, 0, 0};  // a file too short for one has none
    machine::dos_seek(file, kSignatureOffset);
    machine::dos_read(file, signature, sizeof signature);
    machine::dos_seek(file, 0);
    for (const auto& known : kSignatures) {
        if (signature[0] == known[0] && signature[1] == known[1] && signature[2] == known[2] && signature[3] == known[3]) {
            return true;
        }
    }
    return false;
}

// The sizes of one instrument in bytes, widened so that no doubling or sum wraps.
struct SampleShape {
    uint32_t length;
    uint32_t loop_start;
    uint32_t loop_length;
};

// The record's sizes in host order and bytes; the record itself stays as the file holds it.
// Lengths are always in words; the 15-instrument layout stores its loops in bytes.
SampleShape record_shape(const InstrumentRecord& record, bool long_layout) {
    const uint32_t loop_unit = long_layout ? 2 : 1;
    return SampleShape{uint32_t{from_big_endian(record.length)} * 2, uint32_t{from_big_endian(record.loop_start)} * loop_unit,
                       uint32_t{from_big_endian(record.loop_length)} * loop_unit};
}

// The loop as the mixer can play it, clipped to the sample. A loop of length 0 could never bring
// a voice back below its end, and one starting at or past the sample end has nothing to repeat:
// both play as no loop.
void set_loop(uint16_t n, const SampleShape& shape, uint16_t kept_length) {
    InstrumentTables.loop_length[n] = static_cast<uint16_t>(shape.loop_length);
    InstrumentTables.loop_end[n] = kNoLoop;
    uint32_t loop_end = shape.loop_start + shape.loop_length;
    if (loop_end <= kNoLoopEnd || shape.loop_length == 0 || shape.loop_start >= kept_length) return;
    uint32_t loop_length = shape.loop_length;
    if (loop_end > kept_length) {
        loop_length -= loop_end - kept_length;
        loop_end = kept_length;
    }
    InstrumentTables.loop_length[n] = static_cast<uint16_t>(loop_length);
    InstrumentTables.loop_end[n] = static_cast<uint16_t>(loop_end);
}

// The tail lets the mixer run past an end between two ticks without a test per sample. Without
// a loop it holds the last byte, so a stopped voice holds a level instead of clicking; with a
// loop it goes on with the loop. The copy runs upwards byte by byte and starts one loop length
// behind where it writes, so from the second round on it copies its own output: the loop repeats
// for the whole tail in one pass.
void write_tail(uint16_t n) {
    const uint16_t block = InstrumentTables.sample_block[n];
    const uint16_t length = InstrumentTables.sample_length[n];
    const uint16_t loop_end = InstrumentTables.loop_end[n];
    const bool looped = loop_end != kNoLoop;
    const uint16_t start = looped ? loop_end : length;
    const uint32_t room = 0x10000 - uint32_t{start};
    const uint16_t count = room < kSampleTailBytes ? static_cast<uint16_t>(room) : kSampleTailBytes;
    if (looped) {
        const uint16_t loop_start = static_cast<uint16_t>(loop_end - InstrumentTables.loop_length[n]);
        machine::copy_far({block, start}, {block, loop_start}, count);
    } else {
        machine::fill_far({block, start}, machine::far_read8({block, static_cast<uint16_t>(length - 1)}), count);
    }
}

}  // namespace

bool load_module(const char* file_name) {
    const machine::DosResult opened = machine::dos_open(file_name, machine::kOpenReadOnly);
    if (!opened.ok) return fail(ModuleFailure::cannot_open, opened.value);
    const uint16_t file = opened.value;
    reset_module();

    // A file that ends inside its header or its patterns has no song to play, only silence
    // (an empty file, a download cut short): it is refused as a file the intro cannot use.
    const bool long_layout = has_long_layout(file);
    const bool whole_header = long_layout ? read_whole(file, &ModuleHeader, kLongHeaderBytes)
                                          : read_whole(file, &ModuleHeader, kShortRecordsBytes) &&
                                                read_whole(file, &ModuleHeader.song_length, kSongBytes);
    if (!whole_header) {
        return give_up(file, ModuleFailure::too_short, 0);
    }

    // The order list has 128 entries: a longer song would walk the engine off its end.
    if (ModuleHeader.song_length > kOrderEntries) ModuleHeader.song_length = kOrderEntries;
    // Every entry counts, also those the song does not play: the file holds that many patterns.
    uint16_t highest = 0;
    for (const uint8_t pattern : ModuleHeader.orders) {
        if (pattern > highest) highest = pattern;
    }
    const uint16_t patterns_in_file = static_cast<uint16_t>(highest + 1);
    const uint16_t header_bytes = long_layout ? kLongHeaderBytes : kShortHeaderBytes;
    uint32_t file_offset = header_bytes + uint32_t{patterns_in_file} * kPatternBytes;
    // The last pattern byte must be there; then the read goes on after the header.
    uint8_t last_pattern_byte = 0;
    machine::dos_seek(file, file_offset - 1);
    const bool whole_patterns = read_whole(file, &last_pattern_byte, 1);
    machine::dos_seek(file, header_bytes);
    if (!whole_patterns) {
        return give_up(file, ModuleFailure::patterns_cut, 0);
    }
    // A played pattern beyond the 64 that 16-bit offsets reach would play another one in its
    // place, so such a song is refused. Patterns beyond 64 that are never played are skipped.
    // Entry 0 is played even by a song of length 0.
    const uint16_t played = ModuleHeader.song_length == 0 ? 1 : ModuleHeader.song_length;
    for (uint16_t i = 0; i < played; ++i) {
        if (ModuleHeader.orders[i] >= kMaxPatterns) {
            return give_up(file, ModuleFailure::too_many_patterns, 0);
        }
    }
    const uint16_t patterns = patterns_in_file < kMaxPatterns ? patterns_in_file : kMaxPatterns;

    const machine::DosResult pattern_block = machine::dos_allocate(static_cast<uint16_t>(patterns * kPatternParagraphs + 1));
    if (!pattern_block.ok) {
        return give_up(file, ModuleFailure::out_of_memory, pattern_block.value);
    }
    PatternMemory = pattern_block.value;
    for (uint16_t k = 0; k < patterns; ++k) {
        read_block(file, {PatternMemory, static_cast<uint16_t>(k * kPatternBytes)}, kPatternBytes);
    }
    machine::fill_far({static_cast<uint16_t>(PatternMemory + patterns * kPatternParagraphs), 0}, 0, kParagraphBytes);
    if (patterns < patterns_in_file) machine::dos_seek(file, file_offset);

    for (uint16_t n = 0; n < kInstruments; ++n) {
        const SampleShape shape = record_shape(ModuleHeader.instruments[n], long_layout);
        // A length of 32768 words or more does not fit the 16-bit byte length: the sample is cut
        // and the rest of its bytes skipped, so the samples after it are still found.
        const uint16_t kept_length = shape.length > kMaxSampleBytes ? kMaxSampleBytes : static_cast<uint16_t>(shape.length);
        InstrumentTables.sample_length[n] = kept_length;
        InstrumentTables.default_volume[n] = ModuleHeader.instruments[n].volume;
        set_loop(n, shape, kept_length);
        if (kept_length == 0) continue;

        uint32_t paragraphs = (uint32_t{kept_length} + kSampleTailBytes + kParagraphBytes - 1) / kParagraphBytes + 1;
        if (paragraphs > kMaxBlockParagraphs) paragraphs = kMaxBlockParagraphs;
        const machine::DosResult sample_block = machine::dos_allocate(static_cast<uint16_t>(paragraphs));
        if (!sample_block.ok) {
            machine::dos_close(file);
            free_module();
            reset_module();
            return fail(ModuleFailure::out_of_memory, sample_block.value);
        }
        InstrumentTables.sample_block[n] = sample_block.value;
        read_block(file, {sample_block.value, 0}, kept_length);
        file_offset += shape.length;
        if (shape.length != kept_length) machine::dos_seek(file, file_offset);
        write_tail(n);
    }

    // The file was only read: closing it cannot lose anything, and the module is complete.
    machine::dos_close(file);
    module_failure = ModuleFailure::none;
    module_dos_error = 0;
    return true;
}

// Handles are cleared as they are given back, so nothing can be freed twice.
void free_module() {
    if (PatternMemory != 0) machine::dos_free(PatternMemory);
    PatternMemory = 0;
    for (uint16_t n = 0; n < kInstruments; ++n) {
        if (InstrumentTables.sample_block[n] != 0) machine::dos_free(InstrumentTables.sample_block[n]);
        InstrumentTables.sample_block[n] = 0;
    }
}
