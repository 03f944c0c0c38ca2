// zyk-intro with a module in its DOS directory: the row trace and the report's player counts,
// and the machine given back after the music.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "tests/support/machine_fixture.h"

namespace {

void put_word(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<uint8_t>(value);
}

// One pattern, one looped 64-byte instrument: a note on channel 1, a volume on channel 2.
std::vector<uint8_t> tiny_module() {
    std::vector<uint8_t> bytes(1084 + 1024 + 64, 0);
    put_word(bytes, 20 + 22, 32);  // length in words
    bytes[20 + 25] = 64;
    put_word(bytes, 20 + 26, 0);
    put_word(bytes, 20 + 28, 32);
    bytes[950] = 1;
    bytes[1080] = 'M', bytes[1081] = '.', bytes[1082] = 'K', bytes[1083] = '.';
    const size_t row0 = 1084;
    bytes[row0 + 0] = 0x01, bytes[row0 + 1] = 0xAC, bytes[row0 + 2] = 0x10;  // 428, instrument 1
    bytes[row0 + 16 + 6] = 0x0C, bytes[row0 + 16 + 7] = 20;                  // row 1, channel 2: C 20
    for (size_t i = 0; i < 64; ++i) bytes[1084 + 1024 + i] = static_cast<uint8_t>(i < 32 ? 100 : -100);
    return bytes;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

uint64_t report_number(const std::string& report, const std::string& key) {
    const size_t at = report.find("\"" + key + "\": ");
    if (at == std::string::npos) return UINT64_MAX;
    return std::stoull(report.substr(at + key.size() + 4));
}

TEST(LauncherTrace, OneLinePerRowAndTheCountsInTheReport) {
    test::TempDir dir;
    dir.write("dd-zyk.zyk", tiny_module());
    const auto trace = dir.path / "trace.txt";
    const auto report = dir.path / "report.json";
    const std::string command = std::string(ZYK_INTRO_BINARY) + " --headless --keys 1c --escape-after 8.5 --dos-dir " +
                                dir.path.string() + " --trace " + trace.string() + " --report " + report.string() +
                                " </dev/null >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    std::istringstream lines(read_file(trace));
    std::string line;
    std::vector<std::string> rows;
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] != '#') rows.push_back(line);
    }
    ASSERT_GE(rows.size(), 65u);
    EXPECT_EQ(rows[0], "1 1 0 0 | 428 1 64 0 00 | 0 0 0 0 00 | 0 0 0 0 00 | 0 0 0 0 00");
    // 44191 samples a second, 883 a tick, 6 ticks a row
    EXPECT_EQ(rows[1], "5299 1 0 1 | 0 0 64 0 00 | 0 0 20 C 14 | 0 0 0 0 00 | 0 0 0 0 00");
    EXPECT_EQ(rows[64].substr(0, rows[64].find(" |")), "339073 1 0 0") << "the song starts over";

    const std::string json = read_file(report);
    EXPECT_EQ(report_number(json, "rows"), rows.size());
    EXPECT_GT(report_number(json, "samples_out"), 44191u * 2);
    EXPECT_EQ(report_number(json, "pit0_divisor"), 65536u);
    EXPECT_EQ(report_number(json, "port61"), 0u);
    EXPECT_NE(json.find("\"pic_auto_eoi\": false"), std::string::npos);
    EXPECT_NE(json.find("\"is_bios\": true"), std::string::npos);
}

// Without --trace nothing follows the player row by row: the machine counts the samples and
// the player its rows. The report must not see the difference, on any route, whatever the
// speed and tempo do to the rows.
TEST(LauncherTrace, TheReportIsTheSameWithAndWithoutTheTrace) {
    std::vector<uint8_t> module = tiny_module();
    const size_t row2 = 1084 + 2 * 16, row5 = 1084 + 5 * 16;
    module[row2 + 8 + 2] = 0x0F, module[row2 + 8 + 3] = 2;     // row 2, channel 3: speed 2
    module[row5 + 12 + 2] = 0x0F, module[row5 + 12 + 3] = 150;  // row 5, channel 4: tempo 150
    test::TempDir dir;
    dir.write("dd-zyk.zyk", module);
    for (const char* keys : {"1c", "4h", "622h"}) {
        SCOPED_TRACE(keys);
        const auto trace = dir.path / "trace.txt";
        const auto traced = dir.path / "traced.json";
        const auto untraced = dir.path / "untraced.json";
        const std::string run = std::string(ZYK_INTRO_BINARY) + " --headless --keys " + keys +
                                " --escape-after 4.5 --dos-dir " + dir.path.string();
        const std::string quiet = " </dev/null >/dev/null 2>&1";
        ASSERT_EQ(std::system((run + " --trace " + trace.string() + " --report " + traced.string() + quiet).c_str()), 0);
        ASSERT_EQ(std::system((run + " --report " + untraced.string() + quiet).c_str()), 0);

        const std::string json = read_file(untraced);
        EXPECT_EQ(json, read_file(traced));
        std::istringstream lines(read_file(trace));
        std::string line, last;
        uint64_t rows = 0;
        while (std::getline(lines, line)) {
            if (!line.empty() && line[0] != '#') ++rows, last = line;
        }
        EXPECT_GT(rows, 64u) << "the song starts over";
        EXPECT_EQ(report_number(json, "rows"), rows);
        // The last row came with a sample the report counted.
        EXPECT_LE(std::stoull(last), report_number(json, "samples_out"));
    }
}

}  // namespace
