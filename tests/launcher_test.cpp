// zyk-intro as a user runs it: its options, exit codes and the files it writes.
#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "platform/native/options.h"
#include "platform/native/sdl_library.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/process.h"

namespace {

// zyk-intro with its standard input empty, within a deadline so that a hang fails the test.
test::Output launch(std::vector<std::string> arguments) {
    // The binary has to come first because the list becomes the program's argv, and --headless
    // goes before the caller's options. Tests that must choose the display themselves use
    // launch_with, which adds no option.
    arguments.insert(arguments.begin(), {ZYK_INTRO_BINARY, "--headless"});
    return test::run(arguments, std::chrono::seconds(60));
}

// Binary mode keeps the WAV bytes as they are on disk. A file that cannot be opened gives an empty
// string, so a report or sound file that was not written fails the caller's checks instead of
// throwing here.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each row holds one faulty command line: an unknown option, options without their value, a zero
// interval, a word for a number, 0x10000 as the first value past 16 bits, an --sb list with a
// number missing or out of range, and an unknown escape in --keys.
TEST(Options, RefusedBeforeAnythingRuns) {
    const std::vector<std::vector<const char*>> refused = {
        {"--bogus"}, {"--keys"}, {"--frame-every", "0"}, {"--escape-after", "soon"}, {"--lpt1", "0x10000"},
        {"--sb", "0x220,7"}, {"--sb", "0x220,9,1"}, {"--sb", "0x220,5,4"}, {"--keys", "\\q"}, {"--dos-dir"}};
    for (const auto& args : refused) {
        // The program name takes slot 0 as in main, so the options start at index 1. A row must
        // not be empty, since args[0] labels the failure messages.
        std::vector<const char*> argv = {"zyk-intro"};
        argv.insert(argv.end(), args.begin(), args.end());
        const native::ParseResult r = native::parse_options(static_cast<int>(argv.size()), argv.data());
        EXPECT_FALSE(r.options.has_value()) << args[0];
        EXPECT_FALSE(r.error.empty()) << args[0];
    }
}

// After C++ unescaping the --keys text is 3\x00\x3b\\, which the parser turns into four bytes: the
// digit 3, a zero, a semicolon (0x3b) and one backslash.
TEST(Options, ConfigureTheMachine) {
    const char* argv[] = {"zyk-intro", "--keys", "3\\x00\\x3b\\\\", "--sb", "0x240,5,1", "--lpt2", "0", "--no-vga", "--escape-after", "1.5"};
    // The count must match the ten entries of argv, program name included. Add to it when adding
    // an option.
    const native::ParseResult r = native::parse_options(10, argv);
    ASSERT_TRUE(r.options);
    // The length 4 is spelled out because a string built from the literal alone would stop at the
    // zero byte.
    EXPECT_EQ(*r.options->keys, std::string("3\0;\\", 4));
    EXPECT_EQ(r.options->machine.sb_port, 0x240);
    EXPECT_EQ(r.options->machine.sb_irq, 5);
    EXPECT_EQ(r.options->machine.lpt2, 0);
    EXPECT_FALSE(r.options->machine.vga_bios);
    // 1.5 seconds is written as 3 / 2 to stay in whole units of pc::kSecond.
    EXPECT_EQ(*r.options->machine.escape_at, pc::kSecond * 3 / 2);
}

TEST(Launcher, BadSetUpExitsWithTwo) {
    test::TempDir dir;
    // The temporary stream closes at the end of this statement, so the file exists before the
    // launches. As "plain" is a regular file, no directory can be made below it, and --frames has
    // to fail.
    std::ofstream(dir.path / "plain") << "x";
    EXPECT_EQ(launch({"--bogus"}).exit_code, 2);
    EXPECT_EQ(launch({"--dos-dir", (dir.path / "missing").string()}).exit_code, 2);
    EXPECT_EQ(launch({"--frames", (dir.path / "plain" / "sub").string()}).exit_code, 2);
    EXPECT_EQ(launch({"--frames", (dir.path / "plain" / "sub").string()}).out, "") << "nothing ran";
}

// The DOS directory stays empty, so the intro finds no music. The two keys answer its two prompts,
// 4 first and then c, and the run ends with the error message.
TEST(Launcher, MissingModuleRunEndsThroughDosWithTheMachineGivenBack) {
    test::TempDir dir;
    const auto dos = dir.path / "dos";
    std::filesystem::create_directories(dos);
    const auto frames = dir.path / "frames";
    const test::Output r = launch({"--keys", "4c", "--dos-dir", dos.string(), "--frames", frames.string(), "--frame-every", "7",
                                   "--wav", (dir.path / "out.wav").string(), "--report", (dir.path / "report.json").string()});
    EXPECT_EQ(r.exit_code, 1) << "the intro's return code after its message";
    EXPECT_NE(r.out.find("Select:4"), std::string::npos);
    const std::string ending = "Select:cError : Unable to open music file\n\r";
    // Without this check a short output would make the subtraction below wrap round, and substr
    // would throw instead of reporting a failure.
    ASSERT_GE(r.out.size(), ending.size());
    EXPECT_EQ(r.out.substr(r.out.size() - ending.size()), ending);
    const std::string report = read_file(dir.path / "report.json");
    // The closing comma of the numeric fields is part of the search text, so that a mode of 3 is
    // not found inside 30. A divisor of 65536 is the timer's full 16-bit count.
    for (const char* field : {"\"video_mode\": 3,", "\"pic_mask\": 0,", "\"pic_auto_eoi\": false,", "\"is_bios\": true",
                              "\"pit0_divisor\": 65536,", "\"port61\": 0,", "\"exit\": \"dos-terminate\"", "\"dos_blocks_left\": 0,",
                              "\"dos_free_paragraphs\": 38911,"}) {
        EXPECT_NE(report.find(field), std::string::npos) << field << "\n" << report;
    }
    // The squeeze and the mode switch take about a quarter of a second: a few frames, and the last.
    EXPECT_TRUE(std::filesystem::exists(frames / "frame-000007.png"));
    EXPECT_TRUE(std::filesystem::exists(frames / "frame-last.png"));
    const std::string wav = read_file(dir.path / "out.wav");
    // The fixed offsets below need a whole 44-byte header. The length of the sound data stands in
    // its last four bytes, at 40.
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    uint32_t data_bytes;
    // Copying avoids a misaligned read. WAV lengths are little-endian and the bytes are taken in
    // host order, so the host must be little-endian too.
    std::memcpy(&data_bytes, wav.data() + 40, 4);
    // The stored length has to agree with what really follows the header, which shows that the
    // header was completed once the amount of sound was known.
    EXPECT_EQ(data_bytes, wav.size() - 44);
    EXPECT_GT(data_bytes, 48000u * 4 / 5) << "at least the 240 ms of the squeeze";
}

// The key 4 answers the first prompt and nothing is left for the second. Code 3 sets this apart
// from a bad set-up (2) and from the intro's own return code (1).
TEST(Launcher, KeysRunningOutIsAnErrorNotAHang) {
    test::TempDir dir;
    EXPECT_EQ(launch({"--keys", "4", "--dos-dir", dir.path.string()}).exit_code, 3);
}

TEST(Launcher, NoVgaMessage) {
    test::TempDir dir;
    const test::Output r = launch({"--no-vga", "--keys", "1c", "--dos-dir", dir.path.string()});
    EXPECT_EQ(r.exit_code, 1) << "the intro's return code";
    EXPECT_NE(r.out.find("Select:cError : A VGA card must be present to run this demo\n\r"), std::string::npos);
}

// zyk-intro with `env` added to the environment, standard input empty, within a deadline.
test::Captured launch_with(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& env,
                           const test::TempDir& dir) {
    std::vector<std::string> argv = {ZYK_INTRO_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // Calls that share a dir share these two file names, so both are read back before returning.
    const std::string out = (dir.path / "out.txt").string(), err = (dir.path / "err.txt").string();
    test::Child run(argv, env, out, err);
    test::Captured ran;
    // A run without an exit code by the deadline counts as -1, which no test here expects, so a
    // hang shows up as a failure.
    ran.exit_code = run.wait(std::chrono::seconds(60)).value_or(-1);
    ran.out = test::read_text(out);
    ran.err = test::read_text(err);
    return ran;
}

// The dynamic loader names each library it opens on standard error with LD_DEBUG=files, both
// those the program is linked with and those it opens itself later.
std::string libraries_opened(const std::vector<std::string>& arguments, std::map<std::string, std::string> env,
                             const test::TempDir& dir) {
    // env is taken by value, so the variable goes into this call's own copy.
    env["LD_DEBUG"] = "files";
    return launch_with(arguments, env, dir).err;
}

// SDL and the 55 libraries behind it cost the loader about 9 million instructions at every start:
// only a run that opens a window or the speakers may load it.
TEST(Launcher, LoadsSdlOnlyForAWindowOrSound) {
    test::TempDir dir;
    const std::string empty = dir.path.string();
    const std::vector<std::vector<std::string>> lean = {
        {"--headless", "--keys", "4c", "--dos-dir", empty, "--wav", empty + "/out.wav", "--frames", empty + "/frames"},
        {"--info", "--dos-dir", empty},
        {"--help"},
    };
    for (const std::vector<std::string>& arguments : lean) {
        const std::string opened = libraries_opened(arguments, {}, dir);
        // Finding no libSDL2 proves something only if the loader did write its list. The C library
        // is in it for any dynamically linked run, so its absence means that the check below would
        // pass for nothing.
        ASSERT_NE(opened.find("file=libc.so.6"), std::string::npos) << "the loader says nothing of its files:\n" << opened;
        EXPECT_EQ(opened.find("libSDL2"), std::string::npos) << arguments[0] << " loaded SDL:\n" << opened;
    }
    // Without a display the screen goes to the terminal, and SDL is loaded for the sound alone.
    const std::string played = libraries_opened({"--keys", "4c", "--dos-dir", empty},
                                                {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}, {"SDL_AUDIODRIVER", "dummy"}}, dir);
    EXPECT_NE(played.find("file=" + std::string(native::SdlLibrary::kFileName)), std::string::npos) << played;
    // The loader's list shows that the library was asked for. This shows that the program did not
    // report the loading as failed.
    EXPECT_EQ(played.find("SDL2 could not be loaded"), std::string::npos) << played;
}

// DISPLAY is not empty here, unlike in the sound test above, so a window is attempted and its
// failure is what the message reports. The exit code and the console text must stay those of a run
// with SDL.
TEST(Launcher, WithoutSdlTheConsoleGoesOnWithoutSoundAndSaysWhy) {
    test::TempDir dir;
    std::map<std::string, std::string> env = {{"LD_PRELOAD", ZYK_WITHOUT_SDL}, {"DISPLAY", ":97531"}, {"WAYLAND_DISPLAY", ""}};
    // The checked build's runtime wants to be the first library; here it comes second.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Options already set are kept and joined with a colon: a=1 becomes
    // a=1:verify_asan_link_order=0. An unset or empty variable gives the new option alone, without
    // a leading colon.
    env["ASAN_OPTIONS"] = (asan && *asan ? std::string(asan) + ":" : std::string()) + "verify_asan_link_order=0";
    const test::Captured r = launch_with({"--keys", "4c", "--dos-dir", dir.path.string()}, env, dir);
    EXPECT_EQ(r.exit_code, 1) << "the intro's return code after its message; stderr: " << r.err;
    EXPECT_NE(r.out.find("Select:cError : Unable to open music file"), std::string::npos) << r.out;
    const std::string line = "zyk-intro: no window (SDL2 could not be loaded: libzyk-not-installed.so.0: ";
    // Searching backwards from position 0 can match only at the very start, so nothing may be
    // printed before this line.
    EXPECT_EQ(r.err.rfind(line, 0), 0u) << r.err;
    EXPECT_NE(r.err.find("): the console goes to standard output, without sound\n"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
}

}  // namespace
