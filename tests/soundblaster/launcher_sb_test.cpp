// zyk-intro on a Sound Blaster as a user runs it: the WAV it records and the report of the
// machine it leaves.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

#include "tests/support/machine_fixture.h"

namespace {

// The string goes through the shell, which splits it, so one argument can carry several options.
// Returns the program's exit code, or -1 if the shell did not exit normally.
int launch(const std::string& arguments) {
    const std::string command = std::string(ZYK_INTRO_BINARY) + " --headless " + arguments + " </dev/null >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Wav {
    std::vector<int16_t> left, right;
};
// Skips the first 44 bytes as the header without looking at them, then takes each 4 bytes as one
// frame, left sample before right, in the host's byte order. An incomplete frame at the end is
// dropped, and a file that cannot be opened gives two empty vectors.
Wav read_wav(const std::filesystem::path& path) {
    const std::string bytes = read_file(path);
    Wav w;
    for (size_t i = 44; i + 4 <= bytes.size(); i += 4) {
        int16_t l, r;
        std::memcpy(&l, bytes.data() + i, 2);
        std::memcpy(&r, bytes.data() + i + 2, 2);
        w.left.push_back(l);
        w.right.push_back(r);
    }
    return w;
}

// `machine` holds extra options, "" for none; `dma1_masked` is text because it is compared with
// the report as written there.
struct LaunchCase {
    const char* keys;
    const char* machine;
    bool heard;
    bool stereo;
    const char* dma1_masked;
};

TEST(LauncherOnSoundBlaster, PlaysTwentySecondsAndReportsTheCardGivenBack) {
    const LaunchCase cases[] = {
        {"3224", "", true, false, "false"},
        {"6414", "--sb 0x240,5,1", true, true, "false"},
        {"3224", "--no-sb", false, false, "true"},
        {"6224", "--sb 0x260,7,1", false, false, "true"},
    };
    for (const LaunchCase& c : cases) {
        // Each case gets its own directory, so a run that writes nothing cannot pass on the files
        // of the one before.
        test::TempDir dir;
        const auto wav = dir.path / "out.wav";
        const auto report = dir.path / "report.json";
        const int code = launch(std::string("--keys ") + c.keys + " " + c.machine + " --dos-dir " ZYK_RUN_DIR " --wav " +
                                wav.string() + " --escape-after 20 --report " + report.string());
        EXPECT_EQ(code, 0) << c.keys << " " << c.machine;
        const std::string json = read_file(report);
        for (const std::string field : {"\"sb_speaker\": false,", "\"sb_mixer_0e\": 0,", "\"sb_vector_restored\": true,",
                                        "\"exit\": \"dos-terminate\"", "\"pic_mask\": 0,", "\"is_bios\": true",
                                        "\"dos_blocks_left\": 0,"}) {
            EXPECT_NE(json.find(field), std::string::npos) << c.keys << " " << c.machine << ": " << field << "\n" << json;
        }
        EXPECT_NE(json.find(std::string("\"dma1_masked\": ") + c.dma1_masked), std::string::npos) << json;
        const Wav w = read_wav(wav);
        // 20 s at 48000 frames a second is 960000 frames. A shorter recording ends the test here,
        // because an empty one would otherwise pass as silence, with a peak of 0 and no differing
        // frame.
        ASSERT_GT(w.left.size(), 20u * 48000u) << c.keys;
        int peak = 0;
        size_t differ = 0;
        for (size_t i = 0; i < w.left.size(); ++i) {
            peak = std::max({peak, std::abs(int(w.left[i])), std::abs(int(w.right[i]))});
            differ += w.left[i] != w.right[i];
        }
        if (c.heard) {
            EXPECT_GT(peak, 3000) << c.keys << " " << c.machine;
        } else {
            EXPECT_EQ(peak, 0) << c.keys << " " << c.machine;
        }
        // With just over 960000 frames, more than 96000 must differ, so a few stray frames do not
        // count as stereo.
        if (c.stereo) {
            EXPECT_GT(differ, w.left.size() / 10) << "the two sides carry different pairs";
        } else {
            EXPECT_EQ(differ, 0u) << "mono: the card plays each byte on both sides";
        }
    }
}

}  // namespace
