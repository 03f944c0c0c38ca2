// The composed module as the intro will find it in its directory, read back here through the
// player's own cell decoder, and walked the way the player walks a song; and the song source's
// errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "src/module/format.h"
#include "tools/music/song_parser.h"

namespace {

// Finds the period's index in the table by exact match: 428 gives 12. A period between two notes
// gives -1, as does 0, the empty cell.
int note_of(uint16_t period) {
    const auto* at = std::find(std::begin(PeriodTable), std::end(PeriodTable), period);
    return at == std::end(PeriodTable) ? -1 : static_cast<int>(at - std::begin(PeriodTable));
}

struct ReadCell {
    uint16_t period;
    int instrument, effect, param;
};

struct ReadModule {
    std::vector<uint8_t> bytes;
    int song_length = 0;
    std::vector<int> orders;
    // One more than the highest pattern number in the order table, as the header does not store a
    // count.
    int patterns = 0;
    int sample_words[31] = {};
    int loop_start_words[31] = {};
    int loop_words[31] = {};

    uint16_t word(size_t at) const { return static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]); }
    ReadCell cell(int pattern, int row, int channel) const {
        // The offsets use the player's own constants, and the cell goes through the player's
        // decoder, so this reads what the player would read.
        const uint8_t* c = &bytes[kLongHeaderBytes + kPatternBytes * pattern + kRowBytes * row + kCellBytes * channel];
        const PatternCell cell = decode_cell(c[0], c[1], c[2], c[3]);
        return {cell.period, cell.instrument, cell.effect, cell.param};
    }
};

ReadModule read_composed_module() {
    ReadModule module;
    std::ifstream in(ZYK_MUSIC_MODULE, std::ios::binary);
    module.bytes.assign(std::istreambuf_iterator<char>(in), {});
    // A missing or short file leaves the header fields zero and the orders empty. The tests
    // therefore assert the size before they use anything else.
    if (module.bytes.size() < 1084) return module;
    module.song_length = module.bytes[950];
    // All 128 entries are read, not just the first song_length, so a pattern named beyond the
    // song's end still counts towards the file's size.
    for (int i = 0; i < 128; ++i) {
        module.orders.push_back(module.bytes[952 + i]);
        module.patterns = std::max(module.patterns, module.bytes[952 + i] + 1);
    }
    for (int i = 0; i < 31; ++i) {
        // Within a 30-byte record the sample length is at 22, the loop start at 26 and the loop
        // length at 28, all in words.
        module.sample_words[i] = module.word(20 + 30 * i + 22);
        module.loop_start_words[i] = module.word(20 + 30 * i + 26);
        module.loop_words[i] = module.word(20 + 30 * i + 28);
    }
    return module;
}

TEST(ComposedModule, KeepsTheLayoutAndTheLimitsOfThePlayer) {
    const ReadModule module = read_composed_module();
    ASSERT_GE(module.bytes.size(), 1084u) << "no module at " << ZYK_MUSIC_MODULE;
    EXPECT_EQ(std::string(module.bytes.begin() + 1080, module.bytes.begin() + 1084), "M.K.");
    EXPECT_GE(module.song_length, 1);
    EXPECT_LE(module.patterns, 64);

    size_t sample_bytes = 0;
    for (int i = 0; i < 31; ++i) {
        SCOPED_TRACE("instrument " + std::to_string(i + 1));
        sample_bytes += 2u * module.sample_words[i];
        // 32768 words would be 65536 bytes, one more than 16 bits can count; the limit keeps a
        // sample to 65534 bytes.
        EXPECT_LT(module.sample_words[i], 32768);
        EXPECT_LE(module.bytes[20 + 30 * i + 25], 64);
        // A sample without a loop has start 0 and length 1, which ends at byte 2. Only an end
        // above 2 is therefore checked as a loop.
        const int loop_end = 2 * (module.loop_start_words[i] + module.loop_words[i]);
        if (loop_end > 2) {
            EXPECT_GT(module.loop_words[i], 0);
            EXPECT_LE(loop_end, 2 * module.sample_words[i]);
        }
    }
    // The sizes must add up exactly, so neither a truncated sample nor stray bytes at the end
    // pass.
    EXPECT_EQ(module.bytes.size(), 1084u + 1024u * module.patterns + sample_bytes);

    for (int p = 0; p < module.patterns; ++p)
        for (int row = 0; row < 64; ++row)
            for (int channel = 0; channel < 4; ++channel) {
                const ReadCell c = module.cell(p, row, channel);
                SCOPED_TRACE("pattern " + std::to_string(p) + " row " + std::to_string(row) +
                             " channel " + std::to_string(channel + 1));
                EXPECT_TRUE(c.period == 0 || note_of(c.period) >= 0) << "period " << c.period;
                EXPECT_LE(c.instrument, 31);
                if (c.instrument != 0) {
                    // A cell may name only an instrument that has sample data.
                    EXPECT_GT(module.sample_words[c.instrument - 1], 0);
                }
                EXPECT_TRUE(c.effect != 0x7 && c.effect != 0x8 && c.effect != 0xE) << c.effect;
                // Parameters below 32 set the speed; from 32 on they set the tempo, which must be
                // at least 80.
                if (c.effect == 0xF && c.param >= 32) {
                    EXPECT_GE(c.param, 80);
                }
                if (c.effect == 0xD) {
                    EXPECT_LT(c.param, 64);
                }
            }
}

// What a walk through the song from its start meets, played row by row as the player plays
// them, until the song comes back to a place it has played.
struct Walk {
    double seconds_to_loop = 0;
    // These stay -1 until the walk finds the jump that closes the loop.
    int loop_from_entry = -1, loop_to_entry = -1, loop_to_row = -1, jump_effect = -1;
    bool wrapped_at_end = false;
    std::set<std::string> effects;
    std::vector<std::string> faults;
};

// Follows the orders from entry 0, row 0, adding up the time and noting effects and faults. The
// module must have been read completely, since the order list and cells are indexed unchecked.
Walk walk(const ReadModule& module) {
    Walk result;
    int speed = 6, tempo = 125;
    int entry = 0, row = 0;
    std::set<std::pair<int, int>> played;
    // Per channel: the note number last started, or -1 once a slide has moved it off the notes.
    int note[4] = {-1, -1, -1, -1};
    // The insertion fails at the first place met twice, which ends the walk. There are finitely
    // many places, so it ends for any song.
    while (played.insert({entry, row}).second) {
        const int pattern = module.orders[entry];
        // Jumps and breaks are collected here and acted on after all four channels, so the rest of
        // the row is still played. If two channels give the same one, the later channel wins.
        int next_entry = -1, break_row = -1;
        for (int channel = 0; channel < 4; ++channel) {
            const ReadCell c = module.cell(pattern, row, channel);
            const std::string place = "entry " + std::to_string(entry) + " row " + std::to_string(row) +
                                      " channel " + std::to_string(channel + 1);
            // With effect 3 the period is the target of a slide, not a note to start, so it does
            // not set the channel's note.
            if (c.period != 0 && c.effect != 0x3) note[channel] = note_of(c.period);
            switch (c.effect) {
            case 0x0:
                // Effect 0 with parameter 0 is a cell without an effect, not an arpeggio.
                if (c.param == 0) break;
                result.effects.insert("0xy");
                // The arpeggio looks its notes up by number: the channel must stand on a note,
                // and the note plus either nibble must still be one.
                if (note[channel] < 0 || note[channel] + std::max(c.param >> 4, c.param & 15) > 35)
                    result.faults.push_back(place + ": arpeggio off the note table");
                break;
            case 0x1: case 0x2: case 0x3: case 0x5:
                note[channel] = -1;
                result.effects.insert(std::string(1, "0123456789ABCDEF"[c.effect]));
                break;
            case 0xB:
                next_entry = c.param;
                result.effects.insert("B");
                break;
            case 0xD:
                break_row = c.param;
                result.effects.insert("D");
                break;
            case 0xF:
                // Parameter 0 changes nothing, so speed cannot become zero here.
                if (c.param == 0) break;
                if (c.param < 32) {
                    speed = c.param;
                    result.effects.insert("F speed");
                } else {
                    tempo = c.param;
                    result.effects.insert("F tempo");
                }
                break;
            default:
                result.effects.insert(std::string(1, "0123456789ABCDEF"[c.effect]));
            }
        }
        // A row lasts speed ticks of 2.5 / tempo seconds: 6 * 2.5 / 125 is 0.12 s, or 7.68 s for
        // 64 rows. A change of speed or tempo already counts for the row it stands on.
        result.seconds_to_loop += speed * 2.5 / tempo;
        if (next_entry >= 0 || break_row >= 0 || row == 63) {
            const int from = entry;
            // A jump chooses the entry and a break alone goes on to the next one. When a row has
            // both, the song lands on the jump's entry at the break's row.
            entry = next_entry >= 0 ? next_entry : entry + 1;
            if (entry >= module.song_length) {
                // Only running past the last entry counts as a wrap; a jump beyond the end also
                // goes to entry 0 but is not marked.
                if (next_entry < 0) result.wrapped_at_end = true;
                entry = 0;
            }
            row = std::max(break_row, 0);
            // The next place has been played, so the loop test above will end the walk. If a plain
            // step to the next row meets a played place instead, the fields set here keep their
            // -1.
            if (played.count({entry, row})) {
                result.loop_from_entry = from;
                result.jump_effect = next_entry >= 0 ? 0xB : (break_row >= 0 ? 0xD : -1);
            }
        } else {
            ++row;
        }
    }
    // Entry and row now hold the place that was met for the second time, which is where the song
    // loops to.
    result.loop_to_entry = entry;
    result.loop_to_row = row;
    return result;
}

TEST(ComposedModule, PlaysTwoToThreeMinutesThenJumpsBackWithB) {
    const ReadModule module = read_composed_module();
    ASSERT_GE(module.bytes.size(), 1084u);
    const Walk song = walk(module);
    EXPECT_GE(song.seconds_to_loop, 120.0);
    EXPECT_LE(song.seconds_to_loop, 180.0);
    EXPECT_FALSE(song.wrapped_at_end) << "the song runs off its last entry instead of jumping";
    EXPECT_EQ(song.loop_from_entry, module.song_length - 1);
    EXPECT_EQ(song.jump_effect, 0xB);
    // Strictly less: a last entry that jumped to itself would repeat just one pattern.
    EXPECT_LT(song.loop_to_entry, song.loop_from_entry);
    EXPECT_EQ(song.loop_to_row, 0);

    // The entry the song loops to sets speed and tempo itself, so every pass sounds the same
    // whatever the previous pass left behind.
    std::set<int> restated;
    for (int channel = 0; channel < 4; ++channel) {
        const ReadCell c = module.cell(module.orders[song.loop_to_entry], 0, channel);
        if (c.effect == 0xF) restated.insert(c.param);
    }
    // 6 is the speed and 125 the tempo. A cell holds one effect, so they must stand on two
    // channels of row 0.
    EXPECT_TRUE(restated.count(6) && restated.count(125));
}

TEST(ComposedModule, UsesEveryEffectThePlayerPlays) {
    const ReadModule module = read_composed_module();
    ASSERT_GE(module.bytes.size(), 1084u);
    const Walk song = walk(module);
    // The walk collects these from rows it plays, so an effect in a row that is skipped does not
    // count.
    for (const char* effect : {"0xy", "1", "2", "3", "4", "5", "6", "9", "A", "B", "C", "D",
                               "F speed", "F tempo"})
        EXPECT_TRUE(song.effects.count(effect)) << "effect " << effect << " is never played";
    // Each fault is reported as its own failure, so one run lists all of them.
    for (const std::string& fault : song.faults) ADD_FAILURE() << fault;
}

TEST(SongSource, ExpandsPhrasesRepeatsAndEchoes) {
    // The phrase is three rows long. Channel 1 plays it twice in rows 0 to 5, which puts B00 on
    // row 6. Channel 2 rests for two rows, plays it in rows 2 to 4 and goes on in the indented
    // line with row 5.
    const std::string text =
        "title \"t\"\n"
        "instrument 1 lead lead 40\n"
        "instrument 2 echo lead 16\n"
        "phrase tune = A-2:lead . C#3:lead:443   # a comment\n"
        "pattern p\n"
        "1 = @tune*2 ::B00\n"
        "2 = .*2 @tune:echo\n"
        "    B-3::D00\n"
        "order p\n";
    music::Song song;
    std::string error;
    ASSERT_TRUE(music::parse_song_text(text, "t.txt", song, error)) << error;
    ASSERT_EQ(song.patterns.size(), 1u);
    const music::Pattern& p = song.patterns[0];
    using music::Cell;
    EXPECT_EQ(p.at(0, 0), (Cell{254, 1, 0, 0}));
    EXPECT_EQ(p.at(1, 0), (Cell{}));
    // The cell's 443 splits into effect 4 and parameter 0x43.
    EXPECT_EQ(p.at(2, 0), (Cell{202, 1, 4, 0x43}));  // C#3
    EXPECT_EQ(p.at(3, 0), (Cell{254, 1, 0, 0}));
    EXPECT_EQ(p.at(6, 0), (Cell{0, 0, 0xB, 0}));
    // The echo replaces instrument 1 with 2 but keeps the period, and two rows on the effect as
    // well.
    EXPECT_EQ(p.at(2, 1), (Cell{254, 2, 0, 0}));     // the echo's instrument
    EXPECT_EQ(p.at(4, 1), (Cell{202, 2, 4, 0x43}));
    EXPECT_EQ(p.at(5, 1), (Cell{113, 0, 0xD, 0}));
    EXPECT_EQ(song.orders, std::vector<uint8_t>{0});
}

TEST(SongSource, ErrorsNameTheFileAndLine) {
    const std::string head = "instrument 1 bass bass 40\npattern p\n";
    struct Case {
        std::string body;
        std::string error;
    };
    const Case cases[] = {
        {"1 = A-1:bas\norder p\n", "t.txt:3: cell 'A-1:bas': unknown instrument 'bas'"},
        {"1 = H-1\norder p\n", "t.txt:3: cell 'H-1': note 'H-1' must be C-1 .. B-3"},
        {"1 = C-4\norder p\n", "t.txt:3: cell 'C-4': note 'C-4' must be C-1 .. B-3"},
        {"1 = ::811\norder p\n", "t.txt:3: cell '::811': effect 8 is not played by the player"},
        {"1 = ::F40\norder p\n", "t.txt:3: cell '::F40': tempo 64, at least 80"},
        {"1 = ::C4\norder p\n", "t.txt:3: cell '::C4': effect 'C4' must be three hex digits"},
        {"1 = .*60\n    .*5\norder p\n", "t.txt:3: channel 1 of pattern 'p' has 65 rows, at most 64"},
        {"1 = .*63\norder p\n", "t.txt:3: channel 1 of pattern 'p' has 63 rows, the pattern plays 64"},
        {"1 = @nothing\norder p\n", "t.txt:3: unknown phrase 'nothing'"},
        {"1 = .\n1 = .\norder p\n", "t.txt:4: channel 1 of pattern 'p' is given twice"},
        {"order p q\n", "t.txt:3: unknown pattern 'q'"},
        {"pattern q\norder p\n", "t.txt:3: pattern 'q' is not in the order list"},
        {"1 = .*64\nplay p\n", "t.txt:4: unknown statement 'play'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        music::Song song;
        std::string error;
        EXPECT_FALSE(music::parse_song_text(head + c.body, "t.txt", song, error));
        // Only the beginning is compared, so a message may go on after the expected text.
        EXPECT_EQ(error.substr(0, c.error.size()), c.error);
    }
}

}  // namespace
