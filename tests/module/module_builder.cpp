/*
 * Lays out a module file in memory, in the order of the file: title, instrument records, song
 * data, patterns, samples. ModuleBuilder::bytes() fills a zeroed header at fixed offsets and then
 * appends the rest, so the order of its steps is the file's order. Stored lengths and loops are
 * written as given, even where they contradict the data, so broken files can be built too.
 */
#include "tests/module/module_builder.h"

#include <algorithm>

namespace test {

namespace {
void put_word(std::vector<uint8_t>& out, size_t at, uint16_t value) {
    out[at] = static_cast<uint8_t>(value >> 8);
    out[at + 1] = static_cast<uint8_t>(value);
}
}  // namespace

TestInstrument instrument(std::vector<uint8_t> data, uint8_t volume) {
    TestInstrument made;
    made.data = std::move(data);
    made.volume = volume;
    return made;
}

TestInstrument looped(std::vector<uint8_t> data, uint16_t loop_start, uint16_t loop_length) {
    TestInstrument made = instrument(std::move(data));
    made.loop_start = loop_start;
    made.loop_length = loop_length;
    return made;
}

// The last term keeps rows 256 bytes apart from being equal: offset 0 of pattern 0 gives 0, offset
// 256 gives 16.
uint8_t pattern_byte(size_t pattern, size_t offset) { return static_cast<uint8_t>(pattern * 37 + offset * 3 + offset / 16); }

std::vector<uint8_t> ramp(size_t count, uint8_t first) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

size_t ModuleBuilder::pattern_count() const { return size_t{*std::max_element(orders.begin(), orders.end())} + 1; }

std::vector<uint8_t> ModuleBuilder::bytes() const {
    const size_t records = long_layout ? 31 : 15;
    std::vector<uint8_t> out(header_bytes(), 0);
    const char title[] = "test module";
    std::copy(title, title + sizeof title - 1, out.begin());
    for (size_t k = 0; k < records; ++k) {
        const TestInstrument& instrument = instruments[k];
        const size_t at = 20 + 30 * k;
        out[at] = static_cast<uint8_t>('a' + k);
        // An odd final data byte is not counted, though it is still written.
        put_word(out, at + 22, instrument.length_words.value_or(static_cast<uint16_t>(instrument.data.size() / 2)));
        out[at + 24] = instrument.finetune;
        out[at + 25] = instrument.volume;
        put_word(out, at + 26, instrument.loop_start);
        put_word(out, at + 28, instrument.loop_length);
    }
    // This is 950 or 470. The orders start two bytes later and end right before the signature at
    // 1080, or before the patterns at 600.
    const size_t song = 20 + 30 * records;
    out[song] = song_length;
    out[song + 1] = restart_position;
    std::copy(orders.begin(), orders.end(), out.begin() + static_cast<long>(song + 2));
    if (long_layout) std::copy(signature.begin(), signature.begin() + 4, out.begin() + 1080);
    for (size_t p = 0; p < pattern_count(); ++p) {
        for (size_t i = 0; i < 1024; ++i) out.push_back(pattern_byte(p, i));
    }
    for (size_t k = 0; k < records; ++k) out.insert(out.end(), instruments[k].data.begin(), instruments[k].data.end());
    return out;
}

}  // namespace test
