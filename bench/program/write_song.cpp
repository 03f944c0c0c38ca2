// Writes the song the program benchmark plays in zyk-intro and in the other players alike: four
// looped instruments from the tests' module builder and two patterns of plain tracker work, a
// note on every fourth row of each channel and, on the rows between, vibrato, a volume slide,
// arpeggio or a pitch slide, so that every voice is busy and every player runs its tick
// effects. Eight orders at the default speed and tempo play for about 61 seconds, with no jump
// that a player could take for the song's end.
//   write_song <file>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <vector>

#include "src/module/format.h"
#include "tests/module/module_builder.h"

namespace {

constexpr size_t kSampleBytes = 4096;
constexpr size_t kPatterns = 2;

// Whole cycles over the sample, so that the loop over all of it has no seam; each instrument
// adds one more harmonic, which keeps the four voices apart in a WAV.
std::vector<uint8_t> wave(int harmonics) {
    constexpr double kPi = 3.14159265358979323846;
    constexpr double kCycles = 16;
    std::vector<uint8_t> bytes(kSampleBytes);
    for (size_t i = 0; i < kSampleBytes; ++i) {
        const double x = kCycles * static_cast<double>(i) / kSampleBytes;
        double v = 0;
        for (int k = 1; k <= harmonics; ++k) v += std::sin(2 * kPi * k * x) / k;
        bytes[i] = static_cast<uint8_t>(static_cast<int8_t>(std::lround(v * 60)));
    }
    return bytes;
}

// The effect each channel runs on the rows between its notes.
struct RowEffect {
    uint8_t number;
    uint8_t parameter;
};
constexpr RowEffect kBetweenNotes[kChannels] = {{0x4, 0x46}, {0xA, 0x01}, {0x0, 0x37}, {0x1, 0x01}};

std::vector<uint8_t> song_bytes() {
    test::ModuleBuilder song;
    song.song_length = 8;
    for (size_t i = 0; i < song.song_length; ++i) song.orders[i] = static_cast<uint8_t>(i % kPatterns);
    for (size_t n = 0; n < kChannels; ++n) {
        song.instruments[n] = test::looped(wave(static_cast<int>(n) + 1), 0, kSampleBytes / 2);
        song.instruments[n].volume = 48;
    }
    std::vector<uint8_t> bytes = song.bytes();
    // The builder fills patterns with bytes that tell its tests apart; this song needs music.
    const uint16_t periods[] = {428, 214, 320, 160, 570, 285, 381, 190};
    for (size_t p = 0; p < kPatterns; ++p) {
        for (uint16_t row = 0; row < kRowsPerPattern; ++row) {
            for (uint16_t ch = 0; ch < kChannels; ++ch) {
                uint8_t* cell = &bytes[song.header_bytes() + p * kPatternBytes + row * kRowBytes + ch * kCellBytes];
                const bool note = row % 4 == 0;
                const uint16_t period = note ? periods[(row / 4 + ch + p) % 8] : 0;
                const uint8_t instrument = note ? static_cast<uint8_t>(ch + 1) : 0;
                const RowEffect effect = note ? RowEffect{0, 0} : kBetweenNotes[ch];
                const CellBytes written = encode_cell({period, instrument, effect.number, effect.parameter});
                std::copy(written.bytes, written.bytes + kCellBytes, cell);
            }
        }
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_song <file>\n");
        return 2;
    }
    const std::vector<uint8_t> bytes = song_bytes();
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "write_song: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
