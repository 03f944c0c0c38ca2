// zyk-intro as a user runs it: its options, exit codes and the files it writes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <thread>
#include <tuple>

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

native::ParseResult parse(const std::vector<std::string>& args) {
    std::vector<const char*> argv = {"zyk-intro"};
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    return native::parse_options(static_cast<int>(argv.size()), argv.data());
}

TEST(Options, RefusedBeforeAnythingRuns) {
    // Each line with a part of the one line of why.
    const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"-x"}, "unknown option -x"},
        {{"--keys"}, "--keys needs a text"},
        {{"--keys", "\\q"}, "\\xHH"},
        {{"--dos-dir"}, "--dos-dir needs a directory"},
        {{"--headless=yes"}, "--headless takes no value"},
        // A value beginning with -- only as --option=VALUE.
        {{"--wav", "--headless"}, "--wav=--headless"},
        // Numbers, one way: decimal or 0x hexadecimal, nothing around them, the range said.
        {{"--frame-every", "0"}, "from 1 to 1000000"},
        {{"--frame-every", " 1"}, "from 1 to 1000000"},
        {{"--frame-every", "1 "}, "from 1 to 1000000"},
        {{"--frame-every", "+1"}, "from 1 to 1000000"},
        {{"--frame-every", "1000001"}, "from 1 to 1000000"},
        {{"--lpt1", "0x10000"}, "from 0 to 0xFFFF"},
        {{"--lpt1", "-1"}, "from 0 to 0xFFFF"},
        {{"--escape-after", "soon"}, "from 0 to 1000000"},
        {{"--escape-after", "1e9"}, "from 0 to 1000000"},
        {{"--escape-after", "-1"}, "from 0 to 1000000"},
        {{"--escape-after", "1000000.5"}, "from 0 to 1000000"},
        {{"--loops", "0"}, "from 1 to 1000"},
        {{"--device", "9"}, "devices 1 to 8"},
        {{"--device", "0x9"}, "devices 1 to 8"},
        {{"--rate", "22050"}, "the menu offers 4000"},
        {{"--device", "4"}, "give both"},
        {{"--sb", "0x220,7"}, "PORT,IRQ,DMA"},
        {{"--sb", "0x220,9,1"}, "IRQ"},
        {{"--sb", "0x220,5,4"}, "DMA"},
        // Given twice, or together with its opposite.
        {{"--wav", "a.wav", "--wav", "b.wav"}, "--wav is given twice"},
        {{"--headless", "--headless"}, "--headless is given twice"},
        {{"--once", "--loops", "2"}, "--once is --loops 1"},
        {{"--sb", "0x220,7,1", "--no-sb"}, "give one of them"},
        {{"--info", "--wav", "x.wav"}, "leave out --wav"},
        {{"--info", "--once"}, "leave out --once"},
        {{"--version", "--bogus"}, "unknown option --bogus"},
        {{"a.mod", "b.mod", "--trace", "-"}, "each output names a directory"},
    };
    for (const auto& [args, says] : refused) {
        const native::ParseResult r = parse(args);
        EXPECT_FALSE(r.options.has_value()) << args[0];
        EXPECT_FALSE(r.version) << args[0];
        EXPECT_NE(r.error.find(says), std::string::npos) << args[0] << ": " << r.error;
        EXPECT_EQ(r.error.find('\n'), std::string::npos) << "one line: " << r.error;
        EXPECT_NE(r.error.front(), ' ') << r.error;
    }
}

TEST(Options, ConfigureTheMachine) {
    const native::ParseResult r =
        parse({"--keys", "3\\x00\\x3b\\\\", "--sb", "0x240,5,1", "--lpt2", "0", "--no-vga", "--escape-after", "1.5"});
    ASSERT_TRUE(r.options) << r.error;
    EXPECT_EQ(*r.options->keys, std::string("3\0;\\", 4));
    EXPECT_EQ(r.options->machine.sb_port, 0x240);
    EXPECT_EQ(r.options->machine.sb_irq, 5);
    EXPECT_EQ(r.options->machine.lpt2, 0);
    EXPECT_FALSE(r.options->machine.vga_bios);
    EXPECT_EQ(*r.options->machine.escape_at, pc::kSecond * 3 / 2);
}

TEST(Options, ValuesAsTheyAreWritten) {
    const native::ParseResult r = parse({"--wav=--odd.wav", "--frame-every", "010", "--lpt1=0x3bc", "--trace", "-", "--",
                                         "--first.mod"});
    ASSERT_TRUE(r.options) << r.error;
    EXPECT_EQ(*r.options->wav_file, "--odd.wav");
    EXPECT_EQ(r.options->frame_every, 10u) << "decimal, not octal";
    EXPECT_EQ(r.options->machine.lpt1, 0x3BC);
    EXPECT_EQ(*r.options->trace_file, "-");
    EXPECT_EQ(r.options->modules, std::vector<std::string>{"--first.mod"}) << "after --, modules only";
    // --help wins over anything else on the line: it is what a refusal points to.
    EXPECT_TRUE(parse({"--bogus", "--help"}).help);
    EXPECT_TRUE(parse({"--headless", "--version"}).version);
}

// A recording ends by itself; a window or the terminal plays until Escape.
TEST(Options, HowManyPassesArePlayed) {
    const std::vector<std::pair<std::vector<std::string>, std::optional<unsigned>>> cases = {
        {{"--headless"}, 1u},
        {{"--headless", "--loops", "3"}, 3u},
        {{"--headless", "--escape-after", "20"}, std::nullopt},
        {{"--headless", "--escape-after", "20", "--once"}, 1u},
        {{}, std::nullopt},
        {{"--once"}, 1u},
        {{"--loops", "2"}, 2u},
    };
    for (const auto& [args, passes] : cases) {
        const native::ParseResult r = parse(args);
        ASSERT_TRUE(r.options) << r.error;
        EXPECT_EQ(r.options->passes_to_play(), passes) << testing::PrintToString(args);
    }
}

// Settings the machine or the intro cannot work with: one line each, before anything runs.
TEST(Options, SettingsThatCannotWorkAreRefused) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
        {{"--sb", "0x220,7,0"}, "the intro uses DMA channel 1"},
        {{"--sb", "0x220,7,2"}, "the intro uses DMA channel 1"},
        {{"--sb", "0x220,7,3"}, "the intro uses DMA channel 1"},
        {{"--lpt1", "0x20"}, "the interrupt controller answers port 0x20"},
        {{"--lpt1", "0x21"}, "the interrupt controller answers port 0x21"},
        {{"--lpt1", "0x40"}, "the timer answers port 0x40"},
        {{"--lpt2", "0x43"}, "the timer answers port 0x43"},
        {{"--lpt1", "0x3C8"}, "the VGA answers port 0x3C8"},
        {{"--lpt1", "0x3C6"}, "the VGA answers port 0x3C6"},
        {{"--lpt1", "0x5F"}, "the speaker's port B answers port 0x61"},  // at the control register
        {{"--lpt2", "0x378"}, "LPT1 answers port 0x378"},
        {{"--lpt1", "0x278"}, "--lpt1 0x278: LPT2 answers port 0x278"},
        {{"--lpt1", "0x276"}, "--lpt1 0x276: LPT2 answers port 0x278"},  // its control register on LPT2's data
        {{"--lpt1", "0x3BC", "--lpt2", "0x3BA"}, "--lpt1 0x3BC: LPT2 answers port 0x3BC"},
        {{"--sb", "0x370,7,1", "--lpt1", "0x37C"}, "the Sound Blaster (--sb) answers port 0x37C"},
        {{"--device", "3", "--rate", "C", "--no-sb"}, "--device 3 plays through the Sound Blaster, which --no-sb removed"},
        {{"--device", "6", "--rate", "C", "--no-sb"}, "--no-sb removed"},
        {{"--device", "1", "--rate", "C", "--lpt1", "0"}, "--device 1 plays through LPT1, which --lpt1 0 removed"},
        {{"--device", "7", "--rate", "C", "--lpt1", "0"}, "--lpt1 0 removed"},
        {{"--device", "5", "--rate", "C", "--lpt2", "0"}, "--lpt2 0 removed"},
        {{"--device", "2", "--rate", "C", "--lpt2", "0"}, "--device 2 plays through LPT2, which --lpt2 0 removed"},
        {{"--device", "8", "--rate", "C", "--lpt2", "0"}, "--lpt2 0 removed"},
    };
    for (const auto& [args, says] : refused) {
        const native::ParseResult r = parse(args);
        EXPECT_FALSE(r.options.has_value()) << testing::PrintToString(args);
        EXPECT_NE(r.error.find(says), std::string::npos) << testing::PrintToString(args) << ": " << r.error;
    }
    // What works stays taken: a card at 0x270 answers the reads of LPT2's control register, as
    // the real one does, but the printer port gets its writes; devices without the hardware
    // another option removed.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--sb", "0x270,7,1"}, {"--lpt1", "0x3BC"}, {"--device", "4", "--rate", "C", "--no-sb", "--lpt1", "0", "--lpt2", "0"},
             {"--device", "1", "--rate", "C", "--lpt2", "0", "--no-sb"}}) {
        EXPECT_TRUE(parse(args).options) << testing::PrintToString(args) << ": " << parse(args).error;
    }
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

// A refused line says why in one line, and where the options are listed.
TEST(Launcher, ARefusedSettingIsOneLine) {
    test::TempDir dir;
    const test::Captured r = launch_with({"--headless", "--sb", "0x220,7,0", "--dos-dir", dir.path.string()}, {}, dir);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "zyk-intro: --sb 0x220,7,0: the intro uses DMA channel 1 and no other\n(zyk-intro --help lists the options)\n");
    EXPECT_EQ(r.out, "");
}

// A module is a file the machine's DOS can read again each time the intro opens it.
TEST(Launcher, AModuleThatIsNoFileIsNamedForWhatItIs) {
    test::TempDir dir;
    const auto fifo = dir.path / "pipe.mod";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {(dir.path / "none.mod").string(), "none.mod: no such module file"},
        {dir.path.string(), ": a directory, not a module file"},
        {fifo.string(), "pipe.mod: not a regular file"},
        {"/dev/zero", "/dev/zero: not a regular file"},
    };
    for (const auto& [module, says] : cases) {
        const test::Captured r = launch_with({"--headless", module}, {}, dir);
        EXPECT_EQ(r.exit_code, 2) << module;
        EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
    }
}

// Piped standard input is keys, byte for byte, as --keys gives them: 0x03 is a key (the menu
// ignores it) and Escape only a byte; only SIGINT interrupts.
TEST(Launcher, PipedStandardInputIsKeysAsKeysGivesThem) {
    test::TempDir dir;
    const std::string keys = std::string("4\x03\x1b", 3) + "c";
    const auto input = dir.path / "keys";
    std::ofstream(input, std::ios::binary) << keys;
    const auto run = [&](const std::vector<std::string>& args, const std::string& in) {
        std::vector<std::string> argv = {ZYK_INTRO_BINARY, "--headless", "--dos-dir", dir.path.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        const std::string out = (dir.path / "out.txt").string(), err = (dir.path / "err.txt").string();
        test::Child child(argv, {}, out, err, in);
        test::Captured ran;
        ran.exit_code = child.wait(std::chrono::seconds(60)).value_or(-1);
        ran.out = test::read_text(out);
        ran.err = test::read_text(err);
        return ran;
    };
    const test::Captured piped = run({}, input.string());
    const test::Captured scripted = run({"--keys", "4\\x03\\x1bc"}, "");
    EXPECT_EQ(piped.exit_code, 1) << "the intro's own end, without a module: " << piped.err;
    EXPECT_EQ(piped.exit_code, scripted.exit_code);
    EXPECT_EQ(piped.out, scripted.out);
    EXPECT_NE(piped.out.find("Unable to open music file"), std::string::npos) << piped.out;
}

// SIGTERM and SIGHUP end a run as Ctrl-C does: the outputs finished and valid, the status
// 128 and the signal's number, its name in the message.
TEST(Launcher, SignalsEndTheRunWithEveryOutputKept) {
    const std::vector<std::tuple<int, int, std::string>> cases = {
        {SIGTERM, 143, "SIGTERM"}, {SIGHUP, 129, "SIGHUP"}, {SIGINT, 130, "SIGINT"}};
    for (const auto& [signal, status, name] : cases) {
        test::TempDir dir;
        // Standard input a named pipe nothing is written to: the intro waits at its menu.
        const auto fifo = dir.path / "keys";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const int writer = open(fifo.c_str(), O_RDWR);
        ASSERT_GE(writer, 0);
        const auto wav = dir.path / "out.wav", report = dir.path / "report.json", trace = dir.path / "trace.txt";
        const std::string out = (dir.path / "out.txt").string(), err = (dir.path / "err.txt").string();
        test::Child child({ZYK_INTRO_BINARY, "--headless", "--dos-dir", dir.path.string(), "--wav", wav.string(), "--report",
                           report.string(), "--trace", trace.string()},
                          {}, out, err, fifo.string());
        for (int i = 0; i < 500 && test::read_text(out).find("Select:") == std::string::npos; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_NE(test::read_text(out).find("Select:"), std::string::npos) << "the menu is there";
        kill(child.pid(), signal);
        EXPECT_EQ(child.wait(std::chrono::seconds(20)), status) << name;
        close(writer);
        EXPECT_EQ(test::read_text(err), "zyk-intro: interrupted by " + name + "\n");
        EXPECT_NE(read_file(report).find("\"exit\": \"interrupted\""), std::string::npos) << read_file(report);
        const std::string sound = read_file(wav);
        ASSERT_GE(sound.size(), 44u);
        uint32_t data_bytes;
        std::memcpy(&data_bytes, sound.data() + 40, 4);
        EXPECT_EQ(data_bytes, sound.size() - 44) << "the header says what the file holds";
        EXPECT_TRUE(std::filesystem::exists(trace));
    }
}

}  // namespace
