// zyk-intro as people play modules with it: a module named on the command line, the menu
// answered by --device and --rate, one pass of a song with --once, and --info.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "tests/module/module_builder.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/process.h"

namespace fs = std::filesystem;

namespace {

// Runs the intro program as a separate process and judges it by what it leaves behind: exit
// status, captured output, trace, report, frames and recordings. The tests build a command line,
// pass it to launch with a temporary directory, and read the results back from there. A small
// generated song, whose pass length can be counted by hand, serves the looping and file-handling
// tests, while the project's own module serves those that need a long, known piece. Status 2 is
// the one expected for command lines refused before anything plays; a module the reader turns down
// gives 1 instead.
constexpr int kExitUsage = 2;

std::string read_file(const fs::path& path) { return test::read_text(path.string()); }

// zyk-intro headless, its standard output and error taken.
test::Captured launch(const test::TempDir& dir, std::vector<std::string> arguments) {
    // The vector is taken by value, so putting the program and its switch in front leaves the
    // caller's list unchanged. Launches that share a directory also share the names stdout and
    // stderr, which is why the tests compare the returned captures and not those files.
    arguments.insert(arguments.begin(), {ZYK_INTRO_BINARY, "--headless"});
    return test::run_captured(arguments, (dir.path / "stdout").string(), (dir.path / "stderr").string());
}

// The rows of a --trace file, without its heading.
std::vector<std::string> trace_rows(const fs::path& path) {
    std::vector<std::string> rows;
    std::istringstream in(read_file(path));
    for (std::string line; std::getline(in, line);) {
        // Blank lines and lines starting with # are dropped, so the size of the result is the
        // number of song rows played and index 0 is the first of them. The row counts in the tests
        // below depend on this.
        if (!line.empty() && line[0] != '#') rows.push_back(line);
    }
    return rows;
}

const fs::path kProjectModule = fs::path(ZYK_RUN_DIR) / "dd-zyk.zyk";

// A song of three order entries, 0 1 2, whose pattern 1 jumps back to entry 1 on its row 3:
// one pass is pattern 0 and rows 0..3 of pattern 1, 68 rows. Every row carries a note of
// instrument 1, so the pass is heard.
std::vector<uint8_t> jump_back_module() {
    // Order entry n names pattern n, so positions and patterns have the same numbers in this song.
    // Entry 2 is there to be skipped: if the jump were ignored, play would run on into the rest of
    // pattern 1 and then pattern 2, and the row count would show it.
    test::ModuleBuilder m;
    m.song_length = 3;
    m.orders[0] = 0;
    m.orders[1] = 1;
    m.orders[2] = 2;
    m.instruments[0] = test::looped(test::ramp(256), 0, 128);
    std::vector<uint8_t> bytes = m.bytes();
    for (size_t p = 0; p < 3; ++p) {
        // A pattern is 64 rows of 4 channels with 4 bytes a cell: 64 * 16 = 1024 bytes. The
        // patterns follow the header directly, so pattern p starts 1024 * p bytes after it.
        // Clearing it first leaves no notes or effects but those set below.
        uint8_t* pattern = &bytes[m.header_bytes() + 1024 * p];
        std::fill(pattern, pattern + 1024, 0);
        for (size_t row = 0; row < 64; ++row) {
            uint8_t* cell = pattern + 16 * row;
            cell[0] = 0x01;  // instrument 1 (high nibble 0), period 0x1AC = 428
            cell[1] = 0xAC;
            cell[2] = 0x10;
        }
    }
    // The offset adds up to 1024 + 48 + 4 = 1076 bytes past the header. The jump sits in channel 2
    // so that it does not disturb the note in channel 1 of the same row.
    uint8_t* jump = &bytes[m.header_bytes() + 1024 * 1 + 16 * 3 + 4];  // channel 2 of row 3
    // Effect B is the position jump and its parameter is the order entry to continue from, here 1.
    // The row carrying it is still played in full, which makes the pass 64 + 4 = 68 rows.
    jump[2] = 0x0B;
    jump[3] = 0x01;
    return bytes;
}

// Each case is run twice, once with the options and once with the keys typed at the menu, and the
// two traces must match byte for byte. That shows the options lead to the same device, rate and
// card settings as the keys.
TEST(Playing, DeviceAndRateAnswerTheMenuAsTheKeysWould) {
    struct Case {
        std::vector<std::string> answers;
        std::string keys;
    };
    // The rate may be given as a menu key in either case or as a frequency, so 44100 stands for C
    // and 4000 for 1. For devices 3 and 6 the keys for the card's port and IRQ come between device
    // and rate: 6519 is device 6, port 0x250, IRQ 5, rate key 9.
    const Case cases[] = {
        {{"--device", "4", "--rate", "44100"}, "4C"},
        {{"--device", "1", "--rate", "c"}, "1c"},
        {{"--device", "5", "--rate", "4000"}, "51"},
        {{"--device", "8", "--rate", "62799"}, "8H"},
        {{"--device", "3", "--rate", "8000"}, "3222"},  // the card at 0x220, IRQ 7
        {{"--device", "6", "--rate", "9", "--sb", "0x250,5,1"}, "6519"},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        std::vector<std::string> with_answers = c.answers;
        std::vector<std::string> with_keys = {"--keys", c.keys};
        // The typed run gets the same --sb value, so both runs are given the same card. The bound
        // i + 1 keeps the value after the option inside the list.
        for (size_t i = 0; i + 1 < c.answers.size(); ++i) {
            if (c.answers[i] == "--sb") with_keys.insert(with_keys.end(), {"--sb", c.answers[i + 1]});
        }
        // Whatever affects playing is added to both lists alike; the trace file names added
        // afterwards are the one intended difference besides the answers.
        for (auto* run : {&with_answers, &with_keys}) {
            run->insert(run->end(), {"--dos-dir", ZYK_RUN_DIR, "--escape-after", "1.5"});
        }
        with_answers.insert(with_answers.end(), {"--trace", (dir.path / "answers.txt").string()});
        with_keys.insert(with_keys.end(), {"--trace", (dir.path / "keys.txt").string()});
        const test::Captured answered = launch(dir, with_answers);
        const test::Captured typed = launch(dir, with_keys);
        ASSERT_EQ(answered.exit_code, 0) << c.keys << ": " << answered.err;
        EXPECT_EQ(typed.exit_code, 0) << c.keys;
        EXPECT_NE(answered.out.find("Select a SoundDevice"), std::string::npos) << "the menu is drawn";
        // Two empty traces would compare equal, so the row count has to be checked for the
        // comparison below to mean anything.
        EXPECT_GT(trace_rows(dir.path / "answers.txt").size(), 10u) << c.keys;
        EXPECT_EQ(read_file(dir.path / "answers.txt"), read_file(dir.path / "keys.txt")) << c.keys;
    }
}

TEST(Playing, ChoicesTheMenuDoesNotOfferAreRefused) {
    struct Case {
        std::vector<std::string> arguments;
        std::string says;
    };
    // The cases cover a device out of range, a rate that is neither a menu key nor an offered
    // frequency, a port and an IRQ outside the card's choices, one answer without the other,
    // answers mixed with typed keys, and a repeated option. The second string is the part of the
    // message that tells the user what would be accepted or what clashes.
    const Case cases[] = {
        {{"--device", "9", "--rate", "4"}, "devices 1 to 8"},
        {{"--device", "4", "--rate", "22050"}, "44100"},
        {{"--device", "4", "--rate", "A"}, "key 1-9, C, H"},
        {{"--device", "3", "--rate", "4", "--sb", "0x280,7,1"}, "0x210 to 0x270"},
        {{"--device", "6", "--rate", "4", "--sb", "0x220,3,1"}, "IRQ 5 or 7"},
        {{"--device", "4"}, "give both"},
        {{"--device", "4", "--rate", "4", "--keys", "4c"}, "--keys"},
        {{"--device", "4", "--rate", "4", "--device", "5"}, "--device is given twice"},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        const test::Captured r = launch(dir, c.arguments);
        EXPECT_EQ(r.exit_code, kExitUsage) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << "nothing ran";
    }
}

// Two different songs are within reach: the project's in the DOS directory and the generated one
// on the command line. The trace tells which was played, and the checks after it show that neither
// the song file nor the DOS directory was changed.
TEST(Playing, TheNamedModuleIsTheMusicFileAndIsLeftAsItWas) {
    test::TempDir dir;
    fs::create_directories(dir.path / "dos");
    fs::create_directories(dir.path / "songs");
    // The DOS directory's own music is the project's; the named module stands in for it.
    fs::copy_file(kProjectModule, dir.path / "dos" / "DD-ZYK.ZYK");
    dir.write("songs/jump.mod", jump_back_module());
    const fs::path song = dir.path / "songs" / "jump.mod";
    // With write permission removed, the run has to manage with reading the song; for an ordinary
    // user, opening it for writing would fail.
    fs::permissions(song, fs::perms::owner_read);
    struct stat before {};
    stat(song.c_str(), &before);

    const test::Captured r = launch(dir, {"--device", "1", "--rate", "4", "--dos-dir", (dir.path / "dos").string(), "--escape-after",
                               "2", "--trace", (dir.path / "trace.txt").string(), song.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> rows = trace_rows(dir.path / "trace.txt");
    ASSERT_GT(rows.size(), 4u);
    // The generated song starts with period 428 and instrument 1 in channel 1 and nothing in
    // channel 2, which tells it from the project's music.
    EXPECT_NE(rows[0].find("| 428 1 64 0 00 | 0 0 0 0 00"), std::string::npos) << "the named module plays: " << rows[0];

    struct stat after {};
    stat(song.c_str(), &after);
    // The time is compared in whole seconds, so size and content are checked as well to notice a
    // change made within the same second.
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_size, before.st_size);
    const std::vector<uint8_t> written = jump_back_module();
    EXPECT_EQ(read_file(song), std::string(written.begin(), written.end()));
    // A default-constructed directory_iterator is the end marker, so the distance is the number of
    // entries. The one expected is the DD-ZYK.ZYK copied in above; the captured output and the
    // trace go to the parent directory and do not count.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path / "dos"), fs::directory_iterator()), 1) << "nothing copied";

    const test::Captured missing = launch(dir, {(dir.path / "songs" / "none.mod").string()});
    EXPECT_EQ(missing.exit_code, kExitUsage);
    EXPECT_NE(missing.err.find("none.mod: no such module file"), std::string::npos) << missing.err;
}

TEST(Playing, OnceEndsTheShowAfterOnePassOfTheProjectsSong) {
    test::TempDir dir;
    const fs::path trace = dir.path / "trace.txt", wav = dir.path / "out.wav";
    const test::Captured r = launch(dir, {"--device", "4", "--rate", "C", "--once", "--trace", trace.string(), "--wav", wav.string(),
                               "--report", (dir.path / "report.json").string(), kProjectModule.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(read_file(dir.path / "report.json").find("\"exit\": \"dos-terminate\""), std::string::npos);
    const std::vector<std::string> rows = trace_rows(trace);
    ASSERT_EQ(rows.size(), 1064u) << "every row of the pass, none of the next";
    // The last row of the pass is read 130.77 s into the song at 44191 Hz; it is the row that
    // jumps back (B 02 on pattern 13's row 63).
    const uint64_t last_sample = std::stoull(rows.back());
    EXPECT_NEAR((last_sample - 1) / 44191.0, 130.77, 0.005);
    EXPECT_EQ(rows.back().substr(rows.back().find(' ') + 1, 8), "2 13 63 ");
    // The sound ends with the pass: menu and squeeze (240 ms and the key echoes) before it, the
    // pass's 5784048 samples (the next pass starts on sample 5784049), nothing of the fade-out.
    const double pass_seconds = 5784048.0 / 44191;
    // The recording has a 44-byte header and then 48000 frames a second of two 16-bit samples,
    // 192000 bytes a second. The pass lasts about 130.89 s, so the file must hold between roughly
    // 131.09 and 131.19 s; a fade-out or the start of a second pass would push it over.
    const double wav_seconds = (static_cast<double>(fs::file_size(wav)) - 44) / (48000 * 4);
    EXPECT_GT(wav_seconds, pass_seconds + 0.2);
    EXPECT_LT(wav_seconds, pass_seconds + 0.3);
}

TEST(Playing, OnceEndsWhereTheSongJumpsBack) {
    test::TempDir dir;
    dir.write("jump.mod", jump_back_module());
    const fs::path trace = dir.path / "trace.txt";
    const test::Captured r = launch(dir, {"--device", "1", "--rate", "4", "--once", "--trace", trace.string(), "--dos-dir",
                               dir.path.string(), (dir.path / "jump.mod").string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> rows = trace_rows(trace);
    // The size must be asserted, not merely expected, because the next lines index rows 63 and 67.
    // Index 63 is the last row of pattern 0, and 67 = 64 + 3 is the row of pattern 1 with the
    // jump.
    ASSERT_EQ(rows.size(), 68u);
    EXPECT_EQ(rows[63].substr(rows[63].find(' ') + 1, 7), "1 0 63 ");
    EXPECT_EQ(rows[67].substr(rows[67].find(' ') + 1, 6), "1 1 3 ") << "the jump's row, the last of the pass";
}

// The trace's first and last rows: a headless run plays one pass by itself, --loops N plays N
// (the pass after the jump back is rows 0..3 of pattern 1), --escape-after takes precedence.
TEST(Playing, LoopsPlayTheSongNTimesAndARecordingEndsByItself) {
    struct Case {
        std::vector<std::string> arguments;
        size_t rows;  // 0: more than three passes
        std::string last;
    };
    // The first pass has 68 rows and each later one repeats the 4 rows from the jump's target, so
    // three passes give 68 + 4 + 4 = 76. No option at all must give the same as --loops 1.
    const Case cases[] = {
        {{}, 68, "1 1 3 "},
        {{"--loops", "1"}, 68, "1 1 3 "},
        {{"--loops", "3"}, 76, "1 1 3 "},
        {{"--escape-after", "30"}, 0, ""},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        dir.write("jump.mod", jump_back_module());
        const fs::path trace = dir.path / "trace.txt";
        std::vector<std::string> arguments = {"--device", "1", "--rate", "4", "--trace", trace.string(), "--dos-dir", dir.path.string(),
                                              (dir.path / "jump.mod").string()};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const test::Captured r = launch(dir, arguments);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        const std::vector<std::string> rows = trace_rows(trace);
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.front().substr(rows.front().find(' ') + 1, 6), "1 0 0 ");
        // A run ended by Escape stops at a moment in time, not at a known row, so the test asks
        // for more than three passes' worth and skips the exact comparisons.
        if (c.rows == 0) {
            EXPECT_GT(rows.size(), 76u) << "played on to the Escape";
            continue;
        }
        EXPECT_EQ(rows.size(), c.rows) << testing::PrintToString(c.arguments);
        EXPECT_EQ(rows.back().substr(rows.back().find(' ') + 1, 6), c.last);
    }
}

// Several modules in one call: one run each, in order, with the outputs in the directories
// named after each module, and the highest of the runs' statuses.
TEST(Playing, SeveralModulesInOneCallWriteTheirOutputsInDirectories) {
    test::TempDir dir;
    fs::create_directories(dir.path / "songs");
    fs::create_directories(dir.path / "other");
    dir.write("songs/jump.mod", jump_back_module());
    dir.write("songs/again.mod", jump_back_module());
    dir.write("songs/bad.mod", std::vector<uint8_t>(2000, 0xFF));  // a pattern beyond the 64 it holds
    // The output directories must exist beforehand, since a missing one is refused, as checked
    // further down. The one called one is for the single run used as a reference.
    for (const char* out : {"wav", "audio", "trace", "report", "frames", "one"}) fs::create_directories(dir.path / out);
    const auto song = [&](const char* name) { return (dir.path / "songs" / name).string(); };
    // With several modules --wav, --trace, --report and --frames name directories, while --audio
    // takes a pattern whose star is replaced by the module's name without its extension:
    // songs/jump.mod becomes audio/jump.flac.
    const test::Captured r =
        launch(dir, {"--device", "1", "--rate", "4", "--dos-dir", dir.path.string(), "--wav", (dir.path / "wav").string(), "--trace",
                     (dir.path / "trace").string(), "--report", (dir.path / "report").string(), "--frames",
                     (dir.path / "frames").string(), "--audio", (dir.path / "audio" / "*.flac").string(), song("jump.mod"),
                     song("bad.mod"), song("again.mod")});
    // The two good modules end with 0 and the bad one with 1, so the call returns 1. The bad
    // module still leaves its full set of outputs, and its report shows an ordinary DOS exit, so
    // the status is what tells it apart.
    EXPECT_EQ(r.exit_code, 1) << "bad.mod's, the highest: " << r.err;
    for (const char* stem : {"jump", "bad", "again"}) {
        EXPECT_TRUE(fs::exists(dir.path / "wav" / (std::string(stem) + ".wav"))) << stem;
        EXPECT_TRUE(fs::exists(dir.path / "audio" / (std::string(stem) + ".flac"))) << stem;
        EXPECT_TRUE(fs::exists(dir.path / "trace" / (std::string(stem) + ".trace"))) << stem;
        EXPECT_TRUE(fs::exists(dir.path / "frames" / stem / "frame-last.png")) << stem;
        EXPECT_NE(read_file(dir.path / "report" / (std::string(stem) + ".json")).find("\"exit\": \"dos-terminate\""),
                  std::string::npos)
            << stem;
    }
    // Each run is the run it would be alone.
    const test::Captured alone = launch(dir, {"--device", "1", "--rate", "4", "--dos-dir", dir.path.string(), "--trace",
                                              (dir.path / "one" / "jump.trace").string(), song("jump.mod")});
    EXPECT_EQ(alone.exit_code, 0) << alone.err;
    // Both songs have the same bytes, so one reference trace serves for the first and the last
    // run. A match for again.mod shows that nothing from the runs before it carried over.
    EXPECT_EQ(trace_rows(dir.path / "trace" / "jump.trace"), trace_rows(dir.path / "one" / "jump.trace"));
    EXPECT_EQ(trace_rows(dir.path / "trace" / "again.trace"), trace_rows(dir.path / "one" / "jump.trace"));

    // Two modules of one name would write the same files; a missing directory is refused:
    // both before anything runs.
    dir.write("other/jump.mod", jump_back_module());
    // The modules lie in different directories, but outputs are named after the file alone, so
    // both would become wav/jump.wav.
    const test::Captured same =
        launch(dir, {"--wav", (dir.path / "wav").string(), song("jump.mod"), (dir.path / "other" / "jump.mod").string()});
    EXPECT_EQ(same.exit_code, kExitUsage);
    EXPECT_NE(same.err.find("same name"), std::string::npos) << same.err;
    const test::Captured missing =
        launch(dir, {"--wav", (dir.path / "none").string(), song("jump.mod"), song("again.mod")});
    EXPECT_EQ(missing.exit_code, kExitUsage) << missing.err;
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("--wav " + (dir.path / "none").string() + ": with several modules it names a directory, and "),
              std::string::npos)
        << missing.err;
    // The path given to --trace exists but is a regular file, which must be refused with a
    // different message from the missing directory above.
    const test::Captured file_not_directory = launch(dir, {"--trace", song("bad.mod"), song("jump.mod"), song("again.mod")});
    EXPECT_EQ(file_not_directory.exit_code, kExitUsage) << file_not_directory.err;
    EXPECT_NE(file_not_directory.err.find("is not one"), std::string::npos) << file_not_directory.err;

    // --info takes several modules too.
    const test::Captured info = launch(dir, {"--info", song("jump.mod"), song("again.mod")});
    EXPECT_EQ(info.exit_code, 0) << info.err;
    EXPECT_NE(info.out.find("jump.mod"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("again.mod"), std::string::npos) << info.out;
    const test::Captured json = launch(dir, {"--info", "--json", song("jump.mod"), song("again.mod")});
    EXPECT_EQ(json.exit_code, 0) << json.err;
    // Two modules must give exactly two line ends, so each object stays on one line and the last
    // is terminated too. The check after it rules out an empty line between them.
    EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 2) << "one object a line:\n" << json.out;
    EXPECT_EQ(json.out.find("\n\n"), std::string::npos) << json.out;
}

// Device 5 is two DACs, two speakers: the pair of channels 1 and 4 on the left, 2 and 3 on the
// right. Devices 1 and 2 are one DAC, in the middle.
TEST(Playing, DualDacsRecordInStereo) {
    // Records a few seconds on the given device and returns two counts of stereo frames: those
    // whose sides differ and those with sound on at least one side. A frame that differs has a
    // nonzero side, so the first count cannot exceed the second.
    const auto sides = [](const std::string& device) {
        test::TempDir dir;
        const fs::path wav = dir.path / "out.wav";
        const test::Captured r = launch(dir, {"--device", device, "--rate", "4", "--escape-after", "4", "--wav", wav.string(),
                                   kProjectModule.string()});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        const std::string bytes = read_file(wav);
        size_t differ = 0, moving = 0;
        // Starts after the 44-byte header and steps one frame, two 16-bit samples, at a time; an
        // incomplete frame at the end is left out. The samples are copied with memcpy because the
        // string's bytes carry no alignment promise for int16_t.
        for (size_t at = 44; at + 4 <= bytes.size(); at += 4) {
            int16_t left, right;
            std::memcpy(&left, &bytes[at], 2);
            std::memcpy(&right, &bytes[at + 2], 2);
            differ += left != right;
            moving += left != 0 || right != 0;
        }
        return std::pair{differ, moving};
    };
    const auto [dual_differ, dual_moving] = sides("5");
    // 144000 frames are three seconds of sound at 48000 Hz. Without this lower bound, a silent
    // recording would pass the mono check below, since its two sides are equal.
    EXPECT_GT(dual_moving, 48000u * 3);
    EXPECT_GT(dual_differ, dual_moving / 2) << "two sides of their own";
    for (const char* mono : {"1", "2"}) {
        const auto [differ, moving] = sides(mono);
        EXPECT_GT(moving, 48000u * 3) << mono;
        EXPECT_EQ(differ, 0u) << mono;
    }
}

TEST(Playing, InfoTellsTheProjectsModule) {
    test::TempDir dir;
    const test::Captured r = launch(dir, {"--info", kProjectModule.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    for (const char* line : {"title        \"dd-zyk\"\n", "tag          \"M.K.\", 31 instruments\n",
                             "song length  17 orders: 0 1 2 3 4 5 6 7 8 9 10 4 5 11 12 6 13\n", "patterns     14\n",
                             "one pass     2:11.00 (131.00 s, 1064 rows",
                             // As the traces have it: the next pass starts on sample 517747 at
                             // 3990 Hz, on sample 5784049 at 44191 Hz.
                             "as played    4000 Hz 129.74 s, ", ", 44100 Hz 130.88 s, ", "              8 bass                      1408  1280+128",
                             "ignored      nothing this module uses"}) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    }
    EXPECT_NE(r.out.find("B position jump"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.path / "stdout.wav"));
}

TEST(Playing, InfoTellsAFifteenInstrumentFileAndWhatThisPlayerIgnores) {
    test::TempDir dir;
    test::ModuleBuilder m;
    // The older layout has 15 instruments and no tag: 20 title bytes, 15 * 30 for the instruments,
    // 2 for length and restart, and 128 orders make 600. That is where the offsets below find the
    // first pattern.
    m.long_layout = false;
    m.song_length = 1;
    m.instruments[0] = test::looped(test::ramp(200), 100, 50);  // bytes in this layout
    // Finetune is a signed 4-bit value, so 0x0F means 15 - 16 = -1, which is how the listing must
    // show it.
    m.instruments[0].finetune = 0x0F;
    m.instruments[2] = test::instrument(test::ramp(64), 20);
    std::vector<uint8_t> bytes = m.bytes();
    // The pattern is emptied so that the two effects planted next are the only ones the listing
    // can find. Row 1 begins 16 bytes after row 0.
    std::fill(bytes.begin() + 600, bytes.begin() + 600 + 1024, 0);
    bytes[600 + 2] = 0x07;  // tremolo on row 0
    bytes[600 + 3] = 0x44;
    // Command E keeps its sub-command in the high nibble of the parameter: 0x11 is E1, fine slide
    // up, with value 1. The listing must therefore name E1 and not plain E.
    bytes[600 + 16 + 2] = 0x0E;  // an E command on row 1
    bytes[600 + 16 + 3] = 0x11;
    std::fill(bytes.begin(), bytes.begin() + 20, 0);
    const char title[] = "short one";
    // The 20 title bytes were zeroed first, so nothing of the builder's title remains after the
    // shorter one. The length leaves out the string's final zero.
    std::copy(title, title + sizeof title - 1, bytes.begin());
    dir.write("short.mod", bytes);

    const test::Captured r = launch(dir, {"--info", (dir.path / "short.mod").string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Instruments are numbered from 1, so array entries 0 and 2 appear as 1 and 3. The tremolo and
    // slide must be listed twice, once among the effects used and once among those ignored.
    for (const char* line : {"title        \"short one\"\n", "tag          none, 15 instruments\n", "patterns     1\n",
                             "one pass     0:07.68 (7.68 s, 64 rows", "  1 a                          200  100+50",
                             "-1\n", "  3 c                           64  none                   20        +0\n",
                             "effects      7 tremolo, E1 fine slide up\n", "ignored      finetune: instruments 1\n",
                             "             7 tremolo\n", "             E1 fine slide up\n"}) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    }
}

TEST(Playing, InfoSaysWhyTheReaderRefusedAFile) {
    test::TempDir dir;
    // Every order entry names pattern 255, and the file is far too short for 256 patterns.
    dir.write("orders.mod", std::vector<uint8_t>(2000, 0xFF));
    const test::Captured refused = launch(dir, {"--info", (dir.path / "orders.mod").string()});
    // Status 1, not the usage status: the command line is in order, and it is the file that is
    // refused. Nothing may reach standard output, so a script never takes a partial listing for a
    // result.
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.err.find("orders.mod: it ends inside its patterns"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.out, "");
}

TEST(Playing, VersionAndGroupedHelp) {
    test::TempDir dir;
    const test::Captured version = launch(dir, {"--version"});
    EXPECT_EQ(version.exit_code, 0);
    // rfind with position 0 can match at the very start alone, so this tests that the output
    // begins with the program's name.
    EXPECT_EQ(version.out.rfind("zyk-intro ", 0), 0u) << version.out;
    const test::Captured help = launch(dir, {"--help"});
    EXPECT_EQ(help.exit_code, 0);
    size_t at = 0;
    for (const char* part : {"usage: zyk-intro [options] [MODULE...]", "Playing:", "--device N", "--once", "--info",
                             "Recording:", "--wav FILE", "Machine:", "--dos-dir DIR", "Examples:", "zyk-intro song.mod",
                             "--rate C --wav song.wav song.mod"}) {
        // Each search starts where the previous part was found, so the parts must appear in this
        // order and an option must come after its group's heading. After a miss the search goes
        // back to the start; otherwise one missing part would make all the later ones fail too.
        at = help.out.find(part, at);
        EXPECT_NE(at, std::string::npos) << part;
        if (at == std::string::npos) at = 0;
    }
}

}  // namespace
