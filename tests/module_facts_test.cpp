// --info as a script and a musician read it: the JSON facts of modules built with known facts,
// the text's lines on what this player ignores, the songs of one order list, --start-order,
// and the reason a file the intro cannot use is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/module/module_builder.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/process.h"

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// Exit code 1 answers a module that was found but cannot be used. Code 2 answers a command line
// that asks for something impossible, such as an order entry past the song or --json without
// --info.
constexpr int kExitUnusable = 1;
constexpr int kExitUsage = 2;

// The binary and --headless go in front, so a test lists just the arguments it is about. Both
// outputs are caught in the test's own directory under the same two names at each launch, while
// the returned Captured carries what the tests compare.
test::Captured launch(const test::TempDir& dir, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {ZYK_INTRO_BINARY, "--headless"});
    return test::run_captured(arguments, (dir.path / "stdout").string(), (dir.path / "stderr").string());
}

// The module's bytes with every pattern emptied, and cells set in them.
struct Module {
    // Kept for its offsets only: the bytes are made once, in the constructor, and a later change
    // to the builder would not reach them.
    test::ModuleBuilder builder;
    std::vector<uint8_t> bytes;
    // Orders and instruments must be set in the builder before it is passed here. Zeroing from the
    // end of the header to the first sample empties each cell, so the effects a test finds are
    // exactly those it set with effect().
    explicit Module(const test::ModuleBuilder& m) : builder(m), bytes(m.bytes()) {
        std::fill(bytes.begin() + static_cast<long>(m.header_bytes()), bytes.begin() + static_cast<long>(m.samples_offset()), 0);
    }
    // Pattern and row count from 0, the channel from 1. A pattern is 64 rows of 16 bytes and a
    // cell is 4 bytes: row 10, channel 1 of pattern 0 starts 160 bytes after the header.
    void effect(size_t pattern, size_t row, size_t channel, uint8_t effect, uint8_t param) {
        uint8_t* cell = &bytes[builder.header_bytes() + 1024 * pattern + 16 * row + 4 * (channel - 1)];
        // The high nibble of this byte belongs to the instrument number and is kept. The effect
        // must be 0 to 15, or it would spill into that nibble.
        cell[2] = static_cast<uint8_t>((cell[2] & 0xF0) | effect);
        cell[3] = param;
    }
};

// Two order entries, 0 and 1, and in their patterns one of each thing this player ignores:
//   pattern 0: 7 44 on row 0, 8 12 on row 1, E 61 (E6) on row 2, E E2 (EE) on row 3,
//              F 03 on row 4 (3 ticks a row from here), D 10 on row 10
//   pattern 1: from row 16 (D 10 is row 16 here), F 96 on row 20 (tempo 150: 60 ticks a
//              second), its last row 63 ends the pass
// One pass: rows 0..3 at 6 ticks and 50 a second (0.48 s), 4..10 and 16..19 at 3 ticks (0.66 s),
// 20..63 at 3 ticks and 60 a second (2.2 s): 59 rows, 3.34 s.
Module facts_module() {
    test::ModuleBuilder m;
    m.song_length = 2;
    m.orders[0] = 0;
    m.orders[1] = 1;
    m.instruments[0] = test::looped(test::ramp(256), 32, 64);  // words: bytes 64..191
    // Finetune is a signed nibble: 14 stands for 14 - 16 = -2. This is the one instrument the
    // tests expect in the list of ignored finetunes.
    m.instruments[0].finetune = 0x0E;                           // -2
    m.instruments[1] = test::instrument(test::ramp(100), 40);
    Module module(m);
    module.effect(0, 0, 1, 0x7, 0x44);
    module.effect(0, 1, 2, 0x8, 0x12);
    module.effect(0, 2, 3, 0xE, 0x61);
    module.effect(0, 3, 4, 0xE, 0xE2);
    module.effect(0, 4, 1, 0xF, 0x03);
    // The parameter 0x10 is 16 as a number but 10 when its two digits are read as decimal. Read as
    // 16, the pass has rows 0 to 10 and then 16 to 63, 11 + 48 = 59 rows; read as 10 it would have
    // 65.
    module.effect(0, 10, 1, 0xD, 0x10);
    module.effect(1, 20, 2, 0xF, 0x96);
    return module;
}

// Two songs in one order list, four entries over four patterns (entry 2 plays pattern 3):
// entries 0 and 1, whose last row jumps back to 0, and entries 2 and 3, whose last row jumps
// back to 2. Each pass is 128 rows of 0.12 s.
Module two_songs_module() {
    test::ModuleBuilder m;
    m.song_length = 4;
    // Entries 2 and 3 play patterns 3 and 2, so in the second song an entry number mistaken for a
    // pattern number shows up in the results.
    m.orders = {0, 1, 3, 2};
    Module module(m);
    // The parameter of B names an order entry, not a pattern. Without this jump entry 1 would run
    // on into entry 2 and the list would no longer split into two songs.
    module.effect(1, 63, 1, 0xB, 0);
    module.effect(2, 63, 3, 0xB, 2);
    return module;
}

// The extra options go between --info --json and the file name, which comes last. Output that is
// not JSON makes the parse throw, which ends the calling test as a failure.
Json info_json(const test::TempDir& dir, const std::string& file, std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments = {"--info", "--json"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.push_back((dir.path / file).string());
    const test::Captured r = launch(dir, arguments);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one object, one line";
    return Json::parse(r.out);
}

TEST(ModuleFacts, JsonTellsTheBuildersModule) {
    test::TempDir dir;
    dir.write("facts.mod", facts_module().bytes);
    const Json facts = info_json(dir, "facts.mod");
    EXPECT_EQ(facts["file"], (dir.path / "facts.mod").string());
    EXPECT_EQ(facts["title"], "test module");
    EXPECT_EQ(facts["tag"], "M.K.");
    EXPECT_EQ(facts["layout"], 31);
    EXPECT_EQ(facts["song_length"], 2);
    EXPECT_EQ(facts["orders"], Json::parse("[0, 1]"));
    EXPECT_EQ(facts["patterns"], 2);
    ASSERT_EQ(facts["instruments"].size(), 31u) << "every named record";
    // The file stores loops in words and the facts give bytes: the builder's start 32 and length
    // 64 become 64 and 128.
    EXPECT_EQ(facts["instruments"][0], Json::parse(R"({"number": 1, "name": "a", "length": 256, "loop_start": 64,
                                                      "loop_length": 128, "volume": 64, "finetune": -2})"));
    EXPECT_EQ(facts["instruments"][1], Json::parse(R"({"number": 2, "name": "b", "length": 100, "loop_start": 0,
                                                      "loop_length": 0, "volume": 40, "finetune": 0})"));
    EXPECT_EQ(facts["effects_used"], Json::parse(R"(["7", "8", "D", "E6", "EE", "F"])"));
    // F is played as it stands and so is missing here. D is played too, but is listed because its
    // parameter is read differently: the same 0x10 gives row 16 here and row 10 by decimal digits.
    EXPECT_EQ(facts["ignored"], Json::parse(R"json([
        {"what": "finetune", "instruments": [1]},
        {"what": "7", "name": "tremolo"},
        {"what": "8", "name": "(no standard meaning)"},
        {"what": "E6", "name": "pattern loop"},
        {"what": "EE", "name": "pattern delay"},
        {"what": "D", "read_as": "the row number itself, not two decimal digits",
         "params": [{"param": 16, "row": 16, "decimal_digits": 10}]}])json"));
    // This compares doubles exactly, so the printed number must be rounded to 3.34: a sum of row
    // times with a stray last digit would fail.
    EXPECT_EQ(facts["one_pass_seconds"], 3.34);
    EXPECT_EQ(facts["one_pass_rows"], 59);
    // No jump ends this song. After row 63 of the last entry the order list starts over, hence
    // next is 0.
    EXPECT_EQ(facts["songs"], Json::parse(R"([{"start": 0, "end": {"order": 1, "pattern": 1, "row": 63}, "next": 0,
                                               "rows": 59, "seconds": 3.34}])"));
}

// JSON text is UTF-8 and a file name need not be: its stray byte comes out as U+FFFD, in the
// facts and in a refusal alike, instead of ending the launcher.
TEST(ModuleFacts, JsonOfAFileWhoseNameIsNotUtf8) {
    test::TempDir dir;
    dir.write("b\xFF.mod", facts_module().bytes);
    // An empty file is too short to be a module, which takes the same kind of name through the
    // refusal as well.
    dir.write("c\xFF.mod", {});
    for (const std::string first : {"b", "c"}) {
        const test::Captured r = launch(dir, {"--info", "--json", (dir.path / (first + "\xFF.mod")).string()});
        EXPECT_EQ(r.exit_code, first == "b" ? 0 : kExitUnusable) << r.err;
        const Json facts = Json::parse(r.out);
        // U+FFFD is the three bytes EF BF BD in UTF-8, and the one stray byte must become exactly
        // one of them. The name on disk keeps its FF; just the reported name changes.
        EXPECT_EQ(facts["file"], (dir.path / (first + "\xEF\xBF\xBD.mod")).string());
        EXPECT_EQ(facts["usable"], first == "b");
    }
}

TEST(ModuleFacts, TextNamesWhatThisPlayerIgnores) {
    test::TempDir dir;
    dir.write("facts.mod", facts_module().bytes);
    const test::Captured r = launch(dir, {"--info", (dir.path / "facts.mod").string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Each text is searched for by itself, so their order is not tested. A closing newline pins
    // the end of a line; the last text has none and checks just how its line begins.
    for (const char* line : {
             "effects      7 tremolo, 8 (no standard meaning), D pattern break, E6 pattern loop, EE pattern delay, F speed / tempo\n",
             "ignored      finetune: instruments 1\n",
             "             7 tremolo, 8 (no standard meaning)\n",
             "             E6 pattern loop, EE pattern delay (E6 and EE repeat rows in other players: the song lasts longer there)\n",
             "             D 10 and above, read as the row number itself, not as two decimal digits: D 10 starts row 16 here, "
             "not row 10\n",
             "one pass     0:03.34 (3.34 s, 59 rows"}) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    }
    // Effect 8 has no name to show, and its digit must not be printed a second time in the name's
    // place.
    EXPECT_EQ(r.out.find("8 8"), std::string::npos) << r.out;
}

TEST(ModuleFacts, SongsOfOneOrderList) {
    test::TempDir dir;
    dir.write("songs.mod", two_songs_module().bytes);
    const Json facts = info_json(dir, "songs.mod");
    EXPECT_EQ(facts["songs"], Json::parse(R"([
        {"start": 0, "end": {"order": 1, "pattern": 1, "row": 63}, "next": 0, "rows": 128, "seconds": 15.36},
        {"start": 2, "end": {"order": 3, "pattern": 2, "row": 63}, "next": 2, "rows": 128, "seconds": 15.36}])"));
    EXPECT_EQ(facts["start_order"], 0);

    // The pass ends at the jump back to entry 2 although this pass has not played that entry, so
    // it counts the 64 rows of entry 3 and no more.
    const Json second = info_json(dir, "songs.mod", {"--start-order", "3"});
    EXPECT_EQ(second["start_order"], 3);
    EXPECT_EQ(second["one_pass_rows"], 64) << "entry 3 alone: its last row jumps back to 2";
    EXPECT_EQ(second["songs"], facts["songs"]) << "the songs do not depend on where this pass starts";

    const test::Captured text = launch(dir, {"--info", "--start-order", "2", (dir.path / "songs.mod").string()});
    EXPECT_EQ(text.exit_code, 0) << text.err;
    for (const char* line : {"songs        2 in the order list; --start-order ENTRY plays one:\n",
                             "             from entry 0 to entry 1 (pattern 1, row 63), 0:15.36, then entry 0\n",
                             "             from entry 2 to entry 3 (pattern 2, row 63), 0:15.36, then entry 2\n",
                             "one pass     0:15.36 (15.36 s, 128 rows, at the song's own speed and tempo, from order entry 2)\n"}) {
        EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n" << text.out;
    }
}

// The rows of a --trace file, without its heading: "sample order_pos pattern row | ...".
std::vector<std::string> trace_rows(const fs::path& path) {
    // Each row loses its first field, the sample position, and all from the bar on. In "0 3 3 0 |
    // ..." the first space is at 1 and the bar's space at 7, so 7 - 1 - 1 = 5 characters from
    // position 2 give "3 3 0".
    std::vector<std::string> rows;
    std::istringstream in(test::read_text(path.string()));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] != '#') rows.push_back(line.substr(line.find(' ') + 1, line.find(" |") - line.find(' ') - 1));
    }
    return rows;
}

TEST(ModuleFacts, StartOrderPlaysTheSecondSong) {
    test::TempDir dir;
    dir.write("songs.mod", two_songs_module().bytes);
    const fs::path trace = dir.path / "trace.txt";
    // The song jumps back to its own start without end; --once stops the run after one pass, which
    // makes the number of traced rows fixed.
    const test::Captured r = launch(dir, {"--device", "1", "--rate", "4", "--once", "--start-order", "2", "--trace",
                                          trace.string(), (dir.path / "songs.mod").string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> rows = trace_rows(trace);
    // The checks below index into the list, so a wrong count must stop the test here.
    ASSERT_EQ(rows.size(), 128u) << "one pass of the second song";
    EXPECT_EQ(rows.front(), "3 3 0") << "row 0 of entry 2's pattern, 3; order_pos names entry 3 next";
    // The first row of entry 3, which plays pattern 2. The position already names entry 4, one
    // past the list, because it moves on as soon as an entry is taken up.
    EXPECT_EQ(rows[64], "4 2 0");
    EXPECT_EQ(rows.back(), "2 2 63") << "the jump back to entry 2";
}

TEST(ModuleFacts, AStartOrderPastTheSongIsRefused) {
    test::TempDir dir;
    dir.write("songs.mod", two_songs_module().bytes);
    // The same refusal is wanted when playing to a file and when only asking for facts. The
    // playing run names a --wav file, and its absence afterwards shows that the refusal came
    // before any output was made.
    for (const bool info : {false, true}) {
        std::vector<std::string> arguments = {"--start-order", "4", "--wav", (dir.path / "out.wav").string()};
        if (info) arguments = {"--info", "--start-order", "4"};
        arguments.push_back((dir.path / "songs.mod").string());
        const test::Captured r = launch(dir, arguments);
        EXPECT_EQ(r.exit_code, kExitUsage) << info;
        // The song has four entries, so 4 is the lowest number that must be refused.
        EXPECT_NE(r.err.find("--start-order 4: the song of " + (dir.path / "songs.mod").string() + " has order entries 0 to 3"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(dir.path / "out.wav"));
    }
    const test::Captured json_alone = launch(dir, {"--json", (dir.path / "songs.mod").string()});
    EXPECT_EQ(json_alone.exit_code, kExitUsage);
    EXPECT_NE(json_alone.err.find("--json goes with --info"), std::string::npos) << json_alone.err;
}

TEST(ModuleFacts, AFileTheIntroCannotUseGetsItsReasonInBothForms) {
    test::ModuleBuilder m;
    // The song plays pattern 1, so the file needs patterns 0 and 1. The cut below leaves 1500
    // bytes of them: all 1024 of pattern 0 and 476 of pattern 1.
    m.orders[0] = 1;
    const std::vector<uint8_t> whole = m.bytes();
    test::ModuleBuilder beyond;
    beyond.orders[0] = 70;  // a whole file of 71 patterns, whose song plays the 71st
    struct Refused {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    const Refused cases[] = {
        {"empty", {}, "it is shorter than a module's header: 0 bytes, where the header alone is 1084 (600 in the 15-instrument layout)"},
        {"cut in its header", std::vector<uint8_t>(whole.begin(), whole.begin() + 500),
         "it is shorter than a module's header: 500 bytes,"},
        {"cut in its patterns", std::vector<uint8_t>(whole.begin(), whole.begin() + 1084 + 1500),
         "it ends inside its patterns: its order list names more patterns than the file holds"},
        {"a pattern beyond 64", beyond.bytes(), "its song plays a pattern beyond the 64 the intro holds"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        dir.write("bad.mod", c.bytes);
        const std::string file = (dir.path / "bad.mod").string();
        const test::Captured text = launch(dir, {"--info", file});
        EXPECT_EQ(text.exit_code, kExitUnusable);
        // In the text form the reason goes to the error output and nothing to standard output.
        // With --json the reason is an object on standard output, so a script can parse the answer
        // even when the exit code reports failure.
        EXPECT_EQ(text.out, "");
        EXPECT_NE(text.err.find("--info " + file + ": " + c.reason), std::string::npos) << text.err;
        // Comparing two truth values checks both directions: the message about 64 patterns must
        // appear for the last case and must not appear for the others.
        EXPECT_EQ(c.reason == std::string(cases[3].reason), text.err.find("more than 64 patterns") != std::string::npos)
            << "the intro's own message: " << text.err;

        const test::Captured json = launch(dir, {"--info", "--json", file});
        EXPECT_EQ(json.exit_code, kExitUnusable);
        const Json refused = Json::parse(json.out);
        EXPECT_EQ(refused["file"], file);
        EXPECT_EQ(refused["usable"], false);
        // Searching backwards from position 0 can match only at the start, so the reason has to
        // begin with the expected text but may go on after it.
        EXPECT_EQ(refused["reason"].get<std::string>().rfind(c.reason, 0), 0u) << refused["reason"];
        EXPECT_FALSE(refused["intro_message"].get<std::string>().empty());
    }
}

}  // namespace
