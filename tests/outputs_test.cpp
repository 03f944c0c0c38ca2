// What zyk-intro writes for the user: every output complete and readable, or refused with a
// message and an exit status, and no file replaced that the user did not name.
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/native/audio_writer.h"
#include "platform/native/options.h"
#include "platform/native/wav_writer.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/process.h"

namespace fs = std::filesystem;

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitOutputFailed = 4;
constexpr uint32_t kBytesPerSecond = 48000 * 4;

std::string read_file(const fs::path& path) { return test::read_text(path.string()); }

// zyk-intro headless in `dir`, with the music module in dir/dos; standard output and error
// taken. `shell_prefix` runs it under a shell that sets limits first.
test::Captured launch(const test::TempDir& dir, std::vector<std::string> arguments, const std::string& shell_prefix = "") {
    fs::create_directories(dir.path / "dos");
    fs::copy_file(fs::path(ZYK_RUN_DIR) / "dd-zyk.zyk", dir.path / "dos" / "dd-zyk.zyk", fs::copy_options::skip_existing);
    arguments.insert(arguments.begin(), {ZYK_INTRO_BINARY, "--headless", "--dos-dir", (dir.path / "dos").string()});
    if (!shell_prefix.empty()) {
        std::string line = shell_prefix + "; exec";
        for (const std::string& a : arguments) line += " '" + a + "'";
        arguments = {"/bin/bash", "-c", line};
    }
    return test::run_captured(arguments, (dir.path / "stdout").string(), (dir.path / "stderr").string());
}

// The WAV as an independent reader takes it: its frames, or -1 when it is not a valid file.
sf_count_t wav_frames(const fs::path& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return -1;
    sf_close(f);
    return info.samplerate == 48000 && info.channels == 2 ? info.frames : -1;
}

// The sound as an independent reader decodes it: 16-bit stereo frames, with the file's rate.
struct Decoded {
    int rate = 0, channels = 0;
    std::vector<int16_t> samples;
};
Decoded decode(const fs::path& path) {
    Decoded d;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return d;
    d.rate = info.samplerate;
    d.channels = info.channels;
    std::vector<int16_t> block(2 * 4096);
    for (sf_count_t got; (got = sf_readf_short(f, block.data(), 4096)) > 0;) {
        d.samples.insert(d.samples.end(), block.begin(), block.begin() + got * info.channels);
    }
    sf_close(f);
    return d;
}

double rms(const std::vector<int16_t>& samples) {
    double sum = 0;
    for (const int16_t s : samples) sum += static_cast<double>(s) * s;
    return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

uint32_t header_data_bytes(const std::string& wav) {
    uint32_t bytes = 0;
    if (wav.size() >= 44) std::memcpy(&bytes, wav.data() + 40, 4);
    return bytes;
}

// The size of a file a running child writes: 0 while it is not there.
uintmax_t size_now(const fs::path& path) {
    std::error_code ec;
    const uintmax_t bytes = fs::file_size(path, ec);
    return ec ? 0 : bytes;
}

// The file's size once it holds at least `bytes`, looked at every `poll`, or after a minute.
uintmax_t wait_for_bytes(const fs::path& path, uintmax_t bytes, std::chrono::milliseconds poll) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (size_now(path) < bytes && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(poll);
    return size_now(path);
}

TEST(OptionValues, AnOptionIsNeverTakenAsTheValueBeforeIt) {
    struct Case {
        std::vector<const char*> args;
        bool accepted;
        const char* wav;  // the file --wav names, when accepted
    };
    const std::vector<Case> cases = {
        {{"--wav", "--headless"}, false, nullptr},
        {{"--trace", "--wav", "a.wav"}, false, nullptr},
        {{"--keys", "--no-vga"}, false, nullptr},
        {{"--wav=--headless"}, true, "--headless"},
        {{"--wav=a.wav", "--headless"}, true, "a.wav"},
        {{"--wav", "-"}, true, "-"},
        {{"--wav", "-x.wav"}, true, "-x.wav"},
        {{"--wav="}, false, nullptr},
        {{"--headless=yes"}, false, nullptr},
        {{"--lpt1=0x3bc", "--sb=0x240,5,1", "--keys=4c"}, true, nullptr},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv = {"zyk-intro"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const native::ParseResult r = native::parse_options(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(r.options.has_value(), c.accepted) << c.args[0] << " " << r.error;
        if (!c.accepted) {
            EXPECT_FALSE(r.error.empty()) << c.args[0];
        } else if (c.wav) {
            EXPECT_EQ(r.options->wav_file, c.wav);
        }
    }
    const char* swallowing[] = {"zyk-intro", "--wav", "--headless"};
    EXPECT_NE(native::parse_options(3, swallowing).error.find("--wav=--headless"), std::string::npos)
        << "the refusal says how to give such a name";
}

// Command lines refused as a whole: exit 2, one line that says why, and no file touched.
TEST(OutputPaths, ARefusedCommandLineReplacesNothing) {
    test::TempDir dir;
    const std::string d = dir.path.string();
    const std::string old_text = "the user's old file";
    for (const char* name : {"old.wav", "old.txt"}) std::ofstream(dir.path / name) << old_text;
    fs::create_directories(dir.path / "frames");
    fs::create_symlink(dir.path / "old.txt", dir.path / "link.txt");
    // Links to a file that is not there yet, and the music under other names.
    fs::create_symlink("out.wav", dir.path / "link.json");
    fs::create_symlink("link.json", dir.path / "chain.json");
    fs::copy_file(fs::path(ZYK_RUN_DIR) / "dd-zyk.zyk", dir.path / "song.mod");
    fs::create_symlink("song.mod", dir.path / "song-link.mod");
    fs::create_hard_link(dir.path / "song.mod", dir.path / "hard.mod");
    const std::vector<std::vector<std::string>> refused = {
        // Standard output under its other names (it is the file dir/stdout here), and the
        // file itself.
        {"--trace", "/dev/stdout", "--wav", "-"},
        {"--report", "/dev/stdout", "--trace", "-"},
        {"--wav", "/dev/stdout", "--trace", "-"},
        {"--wav", "/dev/fd/1", "--trace", "-"},
        {"--wav", "/proc/self/fd/1", "--report", "-"},
        {"--trace", d + "/stdout"},
        {"--report", "/dev/stderr"},
        // Two names for a file not made yet.
        {"--wav", d + "/link.json", "--report", d + "/out.wav"},
        {"--report", d + "/link.json", "--wav", d + "/out.wav"},
        {"--trace", d + "/chain.json", "--wav", d + "/out.wav"},
        // The module under other names.
        {"--wav", d + "/song-link.mod", d + "/song.mod"},
        {"--report", d + "/hard.mod", d + "/song.mod"},
        {"--trace", d + "/./song.mod", d + "/song-link.mod"},
        // A directory of frames whose parent is missing.
        {"--frames", d + "/a/b"},
        {"--wav", d + "/old.wav", "--report", "/nonexistent/r.json"},
        {"--wav", d + "/old.wav", "--trace", d + "/old.wav"},
        {"--wav", d + "/old.txt", "--trace", d + "/./link.txt"},
        {"--trace", d + "/new.txt", "--report", d + "/frames/../new.txt"},
        {"--wav", d + "/dos/dd-zyk.zyk"},
        {"--report", d + "/dos/DD-ZYK.ZYK"},
        {"--wav", d + "/old.wav", "--frames", d + "/frames", "--trace", d + "/frames/frame-000070.png"},
        {"--trace", "-", "--report", "-"},
        {"--frames", "-"},
        {"--wav", d + "/frames"},
        {"--frames", d + "/old.txt/sub"},
        {"--wav", d + "/old.wav", "--wav-typo"},
    };
    for (const auto& args : refused) {
        const test::Captured r = launch(dir, args);
        const std::string line = args[0] + " " + args[1];
        EXPECT_EQ(r.exit_code, kExitUsage) << line;
        EXPECT_NE(r.err.find("zyk-intro: "), std::string::npos) << line;
        EXPECT_EQ(r.out, "") << line << ": nothing ran";
        EXPECT_EQ(read_file(dir.path / "old.wav"), old_text) << line;
        EXPECT_EQ(read_file(dir.path / "old.txt"), old_text) << line;
        EXPECT_GT(fs::file_size(dir.path / "dos" / "dd-zyk.zyk"), 1084u) << line;
        EXPECT_FALSE(fs::exists(dir.path / "new.txt")) << line;
        EXPECT_TRUE(fs::is_empty(dir.path / "frames")) << line;
        EXPECT_FALSE(fs::exists(dir.path / "out.wav")) << line;
        EXPECT_FALSE(fs::exists(dir.path / "a")) << line;
        EXPECT_TRUE(fs::is_symlink(dir.path / "link.json")) << line;
        EXPECT_EQ(fs::file_size(dir.path / "song.mod"), fs::file_size(dir.path / "dos" / "dd-zyk.zyk")) << line;
    }
    EXPECT_FALSE(fs::exists("--headless"));
}

// A write error ends the run with one line naming the file and the reason, exit 4; the WAV
// keeps what reached the disk, with a header to match.
TEST(OutputErrors, AWriteErrorEndsTheRunAndSaysWhere) {
    test::TempDir dir;
    const std::string d = dir.path.string();
    const std::vector<std::string> play = {"--keys", "622c", "--escape-after", "20"};
    struct Case {
        std::vector<std::string> outputs;
        std::string named;  // in the message
        std::string reason;
        std::string shell_prefix;
    };
    // A shell's file size limit stands in for a full disk: writes past it fail with EFBIG.
    const std::string one_mib_disk = "ulimit -f 1024; trap '' XFSZ";
    for (const char* name : {"full.flac", "full.mp3"}) fs::create_symlink("/dev/full", dir.path / name);
    const std::vector<Case> cases = {
        {{"--wav", "/dev/full"}, "--wav /dev/full", "No space left on device", ""},
        {{"--trace", "/dev/full"}, "--trace /dev/full", "No space left on device", ""},
        {{"--report", "/dev/full"}, "--report /dev/full", "No space left on device", ""},
        // An encoder's writes too, whatever the library makes of a failed one.
        {{"--audio", d + "/full.flac"}, "--audio " + d + "/full.flac", "No space left on device", ""},
        {{"--audio", d + "/full.mp3"}, "--audio " + d + "/full.mp3", "No space left on device", ""},
        {{"--wav", d + "/a.wav", "--report", d + "/r.json"}, "--wav " + d + "/a.wav", "File too large", one_mib_disk},
        // Each picture of the show is larger than 16 KiB.
        {{"--frames", d + "/frames", "--frame-every", "1"}, "--frames " + d + "/frames/frame-", "File too large",
         "ulimit -f 16; trap '' XFSZ"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = play;
        args.insert(args.end(), c.outputs.begin(), c.outputs.end());
        const test::Captured r = launch(dir, args, c.shell_prefix);
        EXPECT_EQ(r.exit_code, kExitOutputFailed) << c.named << "\n" << r.err;
        EXPECT_NE(r.err.find("zyk-intro: " + c.named), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("\n", r.err.find("zyk-intro: ")), r.err.size() - 1) << "one line:\n" << r.err;
    }
    // The cut WAV: exactly the sound that fits below the limit, and a header that says so.
    const std::string wav = read_file(dir.path / "a.wav");
    EXPECT_LE(wav.size(), 1024u * 1024u);
    EXPECT_GT(wav.size() + 64 * 1024u + 44, 1024u * 1024u) << "all but the last buffer that failed";
    EXPECT_EQ(header_data_bytes(wav), wav.size() - 44);
    EXPECT_EQ(wav_frames(dir.path / "a.wav"), static_cast<sf_count_t>((wav.size() - 44) / 4));
    // The report says why the run ended: an output failed, not the machine.
    EXPECT_NE(read_file(dir.path / "r.json").find("\"exit\": \"output-failed\""), std::string::npos);
    // No half-written frame under a frame's name.
    for (const auto& entry : fs::directory_iterator(dir.path / "frames")) {
        EXPECT_EQ(read_file(entry.path()).substr(1, 3), "PNG") << entry.path();
        EXPECT_TRUE(entry.path().filename().string().starts_with("frame-")) << "left behind: " << entry.path();
    }
}

// A render killed outright leaves a WAV that plays up to within about a second of the kill.
TEST(OutputErrors, AKilledRenderLeavesAPlayableWav) {
    test::TempDir dir;
    fs::create_directories(dir.path / "dos");
    fs::copy_file(fs::path(ZYK_RUN_DIR) / "dd-zyk.zyk", dir.path / "dos" / "dd-zyk.zyk");
    const fs::path wav = dir.path / "a.wav";
    test::Child child({ZYK_INTRO_BINARY, "--headless", "--dos-dir", (dir.path / "dos").string(), "--keys", "622c",
                       "--escape-after", "100000", "--wav", wav.string()},
                      {}, "/dev/null", "/dev/null");
    wait_for_bytes(wav, 20 * kBytesPerSecond, std::chrono::milliseconds(20));
    ::kill(child.pid(), SIGKILL);
    EXPECT_EQ(child.wait(std::chrono::seconds(10)), -SIGKILL);
    const std::string bytes = read_file(wav);
    ASSERT_GT(bytes.size(), 20u * kBytesPerSecond);
    const uint32_t counted = header_data_bytes(bytes);
    EXPECT_LE(counted, bytes.size() - 44);
    EXPECT_GE(counted + kBytesPerSecond, bytes.size() - 44) << "the header is at most a second behind";
    EXPECT_EQ(wav_frames(wav), counted / 4);
}

// Outputs on the null device are accepted together: it keeps nothing that could be lost.
TEST(OutputPaths, TheNullDeviceTakesAnyOutputs) {
    test::TempDir dir;
    const test::Captured r = launch(dir, {"--keys", "4c", "--escape-after", "1", "--wav", "/dev/null", "--trace", "/dev/null",
                                          "--report", "/dev/null"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
}

// A named pipe whose reader goes away is a write error like a full disk's: the message and
// exit 4, and the other outputs are finished, never a silent death of SIGPIPE.
TEST(OutputErrors, APipeWhoseReaderGoesIsAWriteError) {
    test::TempDir dir;
    const fs::path fifo = dir.path / "f";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread reader([&] {
        std::ifstream in(fifo, std::ios::binary);
        std::vector<char> bytes(100000);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    });
    const test::Captured r = launch(dir, {"--keys", "4c", "--escape-after", "60", "--wav", fifo.string(), "--report",
                                          (dir.path / "r.json").string()});
    reader.join();
    EXPECT_EQ(r.exit_code, kExitOutputFailed) << r.err;
    EXPECT_NE(r.err.find("zyk-intro: --wav " + fifo.string() + ": Broken pipe"), std::string::npos) << r.err;
    EXPECT_NE(read_file(dir.path / "r.json").find("\"exit\": \"output-failed\""), std::string::npos);
}

// Names in `directory` that no output of the user's is called: what a killed run left.
std::vector<std::string> left_behind(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".")) names.push_back(name);
    }
    return names;
}

// A render killed outright leaves no partial file of the trace, the report or the frames, and
// every file under an output's name is whole; partial files an older run left are removed,
// but not one a running run is writing.
TEST(OutputErrors, AKilledRunLeavesNothingBehind) {
    test::TempDir dir;
    fs::create_directories(dir.path / "dos");
    fs::copy_file(fs::path(ZYK_RUN_DIR) / "dd-zyk.zyk", dir.path / "dos" / "dd-zyk.zyk");
    const std::string old_trace = "the old trace";
    std::ofstream(dir.path / "t.txt") << old_trace;
    // As a run on a file system without unnamed files leaves them; one is still held.
    std::ofstream(dir.path / ".t.txt.zyk-partial-Ab3xYz") << "stale";
    std::ofstream(dir.path / ".t.txt.zyk-partial-Held01") << "held";
    std::ofstream(dir.path / ".t.txt.backup") << "the user's";
    const int held = ::open((dir.path / ".t.txt.zyk-partial-Held01").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const fs::path frames = dir.path / "frames";
    test::Child child({ZYK_INTRO_BINARY, "--headless", "--dos-dir", (dir.path / "dos").string(), "--keys", "622c",
                       "--escape-after", "100000", "--trace", (dir.path / "t.txt").string(), "--report",
                       (dir.path / "r.json").string(), "--frames", frames.string(), "--frame-every", "1"},
                      {}, "/dev/null", "/dev/null");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto count = [&] {
        std::error_code ec;
        return fs::exists(frames, ec) ? std::distance(fs::directory_iterator(frames, ec), fs::directory_iterator()) : 0;
    };
    while (count() < 50 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(child.pid(), SIGKILL);
    EXPECT_EQ(child.wait(std::chrono::seconds(10)), -SIGKILL);
    ::close(held);
    EXPECT_EQ(read_file(dir.path / "t.txt"), old_trace) << "the old trace until a new one is whole";
    EXPECT_FALSE(fs::exists(dir.path / "r.json"));
    const std::vector<std::string> expected = {".t.txt.backup", ".t.txt.zyk-partial-Held01"};
    std::vector<std::string> left = left_behind(dir.path);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, expected);
    EXPECT_TRUE(left_behind(frames).empty());
    ASSERT_GE(count(), 50);
    for (const auto& entry : fs::directory_iterator(frames)) {
        EXPECT_EQ(read_file(entry.path()).substr(1, 3), "PNG") << entry.path();
    }
}

// A render ended early by a signal finishes every output as its own end would: the WAV's header
// counts all its sound, the FLAC holds the same PCM,
// the trace and the report are in place.
TEST(OutputErrors, ARenderEndedBySignalKeepsEveryOutputWhole) {
    test::TempDir dir;
    fs::create_directories(dir.path / "dos");
    fs::copy_file(fs::path(ZYK_RUN_DIR) / "dd-zyk.zyk", dir.path / "dos" / "dd-zyk.zyk");
    const std::string d = dir.path.string();
    test::Child child({ZYK_INTRO_BINARY, "--headless", "--dos-dir", d + "/dos", "--keys", "1c", "--escape-after", "100000",
                       "--wav", d + "/a.wav", "--audio", d + "/a.flac", "--trace", d + "/t.txt", "--report", d + "/r.json"},
                      {}, "/dev/null", "/dev/null");
    // Well into the sound: a few of the writer's buffers.
    constexpr uintmax_t kSomeSound = 1536 * 1024;
    wait_for_bytes(dir.path / "a.wav", kSomeSound, std::chrono::milliseconds(2));
    ::kill(child.pid(), SIGTERM);
    EXPECT_EQ(child.wait(std::chrono::seconds(20)), 128 + SIGTERM);
    const std::string wav = read_file(dir.path / "a.wav");
    ASSERT_GT(wav.size(), kSomeSound);
    EXPECT_EQ(header_data_bytes(wav), wav.size() - 44);
    std::vector<int16_t> pcm((wav.size() - 44) / 2);
    std::memcpy(pcm.data(), wav.data() + 44, pcm.size() * 2);
    EXPECT_TRUE(decode(dir.path / "a.flac").samples == pcm);
    EXPECT_NE(read_file(dir.path / "r.json").find("\"exit\": \"interrupted\""), std::string::npos);
    EXPECT_GT(fs::file_size(dir.path / "t.txt"), 0u);
}

// While a run writes an output, a second run naming the same file (under any name) is refused
// with exit 2 before it touches it; once the first has ended, the file is free again.
TEST(OutputPaths, ASecondRunOnAnOutputIsRefused) {
    test::TempDir dir;
    fs::create_directories(dir.path / "dos");
    fs::copy_file(fs::path(ZYK_RUN_DIR) / "dd-zyk.zyk", dir.path / "dos" / "dd-zyk.zyk");
    const std::string d = dir.path.string();
    std::ofstream(dir.path / "r.json") << "the old report";
    test::Child first({ZYK_INTRO_BINARY, "--headless", "--dos-dir", d + "/dos", "--keys", "622c", "--escape-after", "100000",
                       "--wav", d + "/w.wav", "--trace", d + "/t.txt", "--report", d + "/r.json", "--frames", d + "/frames",
                       "--audio", d + "/a.flac"},
                      {}, "/dev/null", "/dev/null");
    ASSERT_GE(wait_for_bytes(dir.path / "w.wav", 2 * kBytesPerSecond, std::chrono::milliseconds(5)), 2 * kBytesPerSecond);
    fs::create_hard_link(dir.path / "w.wav", dir.path / "also.wav");
    const std::vector<std::vector<std::string>> second = {
        {"--wav", d + "/w.wav"},
        {"--wav", d + "/also.wav"},
        {"--trace", d + "/t.txt"},  // not there yet: the first run has not finished it
        {"--report", d + "/r.json"},
        {"--frames", d + "/frames"},
        {"--audio", d + "/a.flac"},
    };
    for (const auto& args : second) {
        const uintmax_t before = size_now(dir.path / "w.wav");
        const test::Captured r = launch(dir, args);
        EXPECT_EQ(r.exit_code, kExitUsage) << args[0] << " " << args[1];
        EXPECT_NE(r.err.find("zyk-intro: " + args[0] + " " + args[1] + ": another run is writing it"), std::string::npos) << r.err;
        EXPECT_GE(size_now(dir.path / "w.wav"), before) << "the first run's WAV was not cut";
    }
    EXPECT_EQ(read_file(dir.path / "r.json"), "the old report");
    first.stop();
    first.wait(std::chrono::seconds(10));
    EXPECT_GT(wav_frames(dir.path / "w.wav"), 0);
    const test::Captured again = launch(dir, {"--keys", "4c", "--escape-after", "1", "--wav", d + "/w.wav", "--trace", d + "/t.txt"});
    EXPECT_EQ(again.exit_code, 0) << again.err;
}

// To standard output the WAV is a stream: sizes unknown in the header, the same sound after it,
// and the console out of its way; the report there is the whole report.
TEST(OutputErrors, WavOnStandardOutputIsAStream) {
    test::TempDir dir;
    const std::vector<std::string> play = {"--keys", "4c", "--escape-after", "2"};
    std::vector<std::string> to_file = play, to_pipe = play;
    to_file.insert(to_file.end(), {"--wav", (dir.path / "a.wav").string()});
    to_pipe.insert(to_pipe.end(), {"--wav", "-"});
    const test::Captured file = launch(dir, to_file), piped = launch(dir, to_pipe);
    ASSERT_EQ(file.exit_code, piped.exit_code);
    const std::string wav = read_file(dir.path / "a.wav");
    ASSERT_EQ(piped.out.size(), wav.size());
    EXPECT_EQ(header_data_bytes(piped.out), 0xFFFFFFFFu);
    EXPECT_EQ(piped.out.substr(0, 4), "RIFF");
    EXPECT_EQ(piped.out.substr(44), wav.substr(44));
    EXPECT_NE(piped.err.find("Select:4"), std::string::npos) << "the console on standard error";

    std::vector<std::string> report = play;
    report.insert(report.end(), {"--report", "-"});
    const test::Captured reported = launch(dir, report);
    EXPECT_EQ(reported.out.substr(0, 2), "{\n");
    EXPECT_NE(reported.out.find("\"exit\": \"dos-terminate\""), std::string::npos) << reported.out;
}

TEST(WavFile, StopsWholeAndValidAtItsLimit) {
    test::TempDir dir;
    const fs::path path = dir.path / "a.wav";
    native::WavWriter wav(1000);  // the 4 GiB of a real file, made small
    ASSERT_TRUE(wav.open("--wav", path.string(), 48000));
    const std::vector<int16_t> frames(2 * 200, 7);
    EXPECT_TRUE(wav.write(frames.data(), 200));
    EXPECT_FALSE(wav.write(frames.data(), 200)) << "past the limit";
    EXPECT_NE(wav.error().find("--wav " + path.string() + ": a WAV file holds at most 4 GiB"), std::string::npos) << wav.error();
    EXPECT_FALSE(wav.write(frames.data(), 1));
    wav.close();
    EXPECT_EQ(fs::file_size(path), 44u + 1000u);
    EXPECT_EQ(wav_frames(path), 250);
}

// FLAC is lossless: it decodes to exactly the PCM the WAV holds, frame for frame, at the
// recorder's rate.
TEST(AudioFormats, FlacDecodesToTheWavsPcm) {
    test::TempDir dir;
    for (const int rate : {48000, 44100, 96000}) {
        const test::Captured r = launch(dir, {"--keys", "622c", "--escape-after", "6", "--audio-rate", std::to_string(rate), "--wav",
                                              (dir.path / "a.wav").string(), "--audio", (dir.path / "a.flac").string()});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const std::string wav = read_file(dir.path / "a.wav");
        ASSERT_GT(wav.size(), 44u + 5u * 4 * rate);
        std::vector<int16_t> pcm((wav.size() - 44) / 2);
        std::memcpy(pcm.data(), wav.data() + 44, pcm.size() * 2);
        const Decoded flac = decode(dir.path / "a.flac");
        EXPECT_EQ(flac.rate, rate);
        EXPECT_EQ(flac.channels, 2);
        EXPECT_TRUE(flac.samples == pcm) << rate << " Hz: " << flac.samples.size() << " samples against " << pcm.size();
        EXPECT_GT(rms(pcm), 100) << "a test of silence proves nothing";
    }
}

// Each format the name says, where the library can write it: a file a reader decodes, at the
// recorder's rate, as long as the WAV, about as loud (the lossy ones are not exact).
TEST(AudioFormats, EachNameGetsItsFormat) {
    test::TempDir dir;
    const std::vector<std::string> names = {"a.wav", "a.flac", "a.ogg", "a.opus", "a.mp3", "UPPER.FLAC"};
    // The DAC on LPT1: the speaker's pulses put most of their power above what lossy encoders keep.
    std::vector<std::string> args = {"--keys", "1c", "--escape-after", "4", "--wav", (dir.path / "ref.wav").string()};
    std::vector<std::string> written;
    for (const std::string& name : names) {
        const std::string path = (dir.path / name).string();
        if (const std::string why = native::AudioWriter::check("--audio", path, 48000); !why.empty()) {
            // MP3 needs a library built with an encoder; the others are always there.
            EXPECT_EQ(name, "a.mp3") << why;
            std::printf("skipped %s: %s\n", name.c_str(), why.c_str());
            continue;
        }
        std::vector<std::string> run = args;
        run.insert(run.end(), {"--audio", path});
        const test::Captured r = launch(dir, run);
        ASSERT_EQ(r.exit_code, 0) << name << "\n" << r.err;
        written.push_back(name);
    }
    const Decoded ref = decode(dir.path / "ref.wav");
    ASSERT_EQ(ref.rate, 48000);
    for (const std::string& name : written) {
        const Decoded d = decode(dir.path / name);
        EXPECT_EQ(d.rate, 48000) << name;
        EXPECT_EQ(d.channels, 2) << name;
        // Encoders pad to whole blocks of their own.
        EXPECT_NEAR(static_cast<double>(d.samples.size()), static_cast<double>(ref.samples.size()), 2 * 0.05 * 48000) << name;
        // The sound, not silence nor noise: lossy encoders keep the loudness.
        EXPECT_NEAR(rms(d.samples) / rms(ref.samples), 1.0, 0.1) << name;
    }
    EXPECT_EQ(read_file(dir.path / "a.wav"), read_file(dir.path / "ref.wav")) << "--audio a.wav is --wav's file";
}

// "-" is a WAV stream, as --wav - writes it; a name of no format, or a rate the format does not
// take, is refused before anything is made.
TEST(AudioFormats, StandardOutputAndRefusedNames) {
    test::TempDir dir;
    const std::vector<std::string> play = {"--keys", "4c", "--escape-after", "2"};
    std::vector<std::string> wav = play, audio = play;
    wav.insert(wav.end(), {"--wav", "-"});
    audio.insert(audio.end(), {"--audio", "-"});
    const test::Captured by_wav = launch(dir, wav), by_audio = launch(dir, audio);
    EXPECT_EQ(by_audio.exit_code, 0);
    EXPECT_EQ(by_audio.out, by_wav.out);
    for (const char* name : {"a.aiff", "flac", "a.flac.txt"}) {
        const test::Captured r = launch(dir, {"--audio", (dir.path / name).string()});
        EXPECT_EQ(r.exit_code, kExitUsage) << name;
        EXPECT_NE(r.err.find("the name must end in .wav, .flac, .ogg, .opus or .mp3"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir.path / name));
    }
    const std::string opus = (dir.path / "a.opus").string();
    const test::Captured r = launch(dir, {"--audio-rate", "44100", "--audio", opus});
    EXPECT_EQ(r.exit_code, kExitUsage);
    EXPECT_NE(r.err.find("--audio " + opus + ": this machine's libsndfile cannot write Opus at 44100 Hz"), std::string::npos) << r.err;
    EXPECT_EQ(native::AudioWriter::check("--audio", opus, 48000), "");
    EXPECT_EQ(native::AudioWriter::check("--audio", (dir.path / "a.flac").string(), 96000), "");
    EXPECT_FALSE(fs::exists(opus)) << "a check makes nothing";
}

}  // namespace
