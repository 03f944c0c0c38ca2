// zyk-intro without a display: the screen drawn in a terminal (tmux, whose capture keeps the
// colours), and the console's bytes raw when standard output is not a terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <set>
#include <string>
#include <thread>

#include "tests/support/process.h"
#include "tests/support/machine_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::map<std::string, std::string> kNoDisplay = {
    {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}, {"SDL_AUDIODRIVER", "dummy"}};

std::set<std::string> colours(const std::string& capture) {
    std::set<std::string> found;
    for (size_t at = capture.find(";2;"); at != std::string::npos; at = capture.find(";2;", at + 1)) {
        found.insert(capture.substr(at, capture.find('m', at) - at));
    }
    return found;
}

size_t half_blocks(const std::string& capture) {
    size_t n = 0;
    for (size_t at = capture.find("\u2580"); at != std::string::npos; at = capture.find("\u2580", at + 1)) ++n;
    return n;
}

class TmuxSession {
public:
    // The server's socket lies in the session's own directory: a server another test left
    // behind (one that crashed before killing it) can never answer for this one.
    explicit TmuxSession(const std::string& command, int columns = 100, int rows = 40)
        : socket_((dir_.path / "tmux").string()) {
        started_ = tmux({"-f", "/dev/null", "new-session", "-d", "-x", std::to_string(columns), "-y", std::to_string(rows), command})
                       .exit_code == 0;
    }
    ~TmuxSession() { tmux({"kill-server"}); }
    bool started() const { return started_; }
    std::string capture() { return tmux({"capture-pane", "-e", "-p", "-t", "0"}).out; }
    // What the terminal shows as text, without its colours.
    std::string text() { return tmux({"capture-pane", "-p", "-t", "0"}).out; }
    void keys(const std::string& key) { tmux({"send-keys", "-t", "0", key}); }
    void resize(int columns, int rows) {
        tmux({"resize-window", "-t", "0", "-x", std::to_string(columns), "-y", std::to_string(rows)});
    }

private:
    test::Output tmux(std::vector<std::string> args) {
        args.insert(args.begin(), {"tmux", "-S", socket_});
        return test::run(args, 20s, kNoDisplay);
    }
    test::TempDir dir_;
    std::string socket_;
    bool started_ = false;
};

// The lines the terminal shows as text, one by one, without trailing blanks.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The terminal's last line, where the launcher writes; none when nothing was captured.
std::string last_line(const std::string& text) {
    const std::vector<std::string> lines = lines_of(text);
    return lines.empty() ? std::string() : lines.back();
}

bool has_line(const std::string& text, const std::string& line) {
    const std::vector<std::string> lines = lines_of(text);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// `colours`: what the terminal says of its colours, in the environment.
std::string zyk_intro_in_terminal(const test::TempDir& dir, const std::string& arguments,
                                  const std::string& colours = "COLORTERM=truecolor") {
    const std::string rc = (dir.path / "rc").string(), err = (dir.path / "err").string();
    const std::string command = std::string(ZYK_INTRO_BINARY) + " " + arguments + " 2>" + err + "; echo $? >" + rc + "; sleep 60";
    return "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u COLORTERM SDL_AUDIODRIVER=dummy " + colours + " sh -c '" +
           command + "'";
}

template <typename Done>
std::string wait_until(TmuxSession& tmux, Done done, std::chrono::seconds limit, bool as_text = false) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string capture;
    while (std::chrono::steady_clock::now() < deadline) {
        capture = as_text ? tmux.text() : tmux.capture();
        if (done(capture)) return capture;
        std::this_thread::sleep_for(100ms);
    }
    return capture;
}

TEST(TerminalDrawing, MenuAsTextThenPictureAndScrollerInHalfBlocks) {
    test::TempDir dir;
    const std::string rc = (dir.path / "rc").string(), err = (dir.path / "err").string();
    const std::string report = (dir.path / "report.json").string();
    TmuxSession tmux(zyk_intro_in_terminal(dir, std::string("--dos-dir ") + ZYK_RUN_DIR + " --report " + report));
    ASSERT_TRUE(tmux.started());

    const auto wait_until = [&](auto done, std::chrono::seconds limit) { return ::wait_until(tmux, done, limit); };
    // The text screen as text: the menu's lines, in the terminal's light grey on black.
    const std::string menu = ::wait_until(tmux, [](const std::string& t) { return has_line(t, "Select:"); }, 30s, true);
    for (const char* line : {"C:\\>ZYKINTRO", "zYK VGA CREW - Programming by Dromsekil", "Using MUSTRELL by QVR for music",
                             "Select a SoundDevice :", "    4. Internal Speaker",
                             "    5. Soundplayers in LPT1 and LPT2  * STEREO *", "Select:"}) {
        EXPECT_TRUE(has_line(menu, line)) << line << "\n" << menu;
    }
    EXPECT_NE(tmux.capture().find("\x1b[37m\x1b[40mC:\\>ZYKINTRO"), std::string::npos) << "colour 7 on 0";
    EXPECT_EQ(half_blocks(tmux.capture()), 0u);
    EXPECT_NE(test::read_text(err).find("zyk-intro: no window (no DISPLAY): the screen is drawn in this terminal"),
              std::string::npos);
    // The terminal's last line is the launcher's.
    EXPECT_EQ(last_line(menu).rfind("zyk-intro | volume 100%", 0), 0u) << last_line(menu);

    tmux.keys("4");
    std::this_thread::sleep_for(300ms);
    tmux.keys("1");
    // The picture: hundreds of colours.
    const std::string picture = wait_until([](const std::string& c) { return colours(c).size() > 1000; }, 30s);
    EXPECT_GT(colours(picture).size(), 1000u);
    // The scroller moves along the bottom.
    const std::string before = tmux.capture();
    EXPECT_NE(wait_until([&](const std::string& c) { return c != before; }, 10s), before);
    // The status line says where the player is.
    const std::string status = last_line(tmux.text());
    EXPECT_EQ(status.rfind("zyk-intro | order 0/16, pattern 0, row ", 0), 0u) << status;
    // A larger terminal gets a larger picture at once.
    const size_t small = half_blocks(tmux.capture());
    tmux.resize(140, 56);
    const std::string resized = wait_until([&](const std::string& c) { return half_blocks(c) > small * 3 / 2; }, 10s);
    EXPECT_GT(half_blocks(resized), small * 3 / 2);

    // A terminal has no key releases: Escape counts as held a quarter second, and the scroller
    // looks once a character. Escape pressed while the fade still ran is over before the
    // scroller looks, as on a PC, so it is pressed until the run ends.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!std::filesystem::exists(rc) && std::chrono::steady_clock::now() < deadline) {
        tmux.keys("Escape");
        std::this_thread::sleep_for(500ms);
    }
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(test::read_text(rc), "0\n") << test::read_text(err);
    EXPECT_NE(test::read_text(report).find("\"exit\": \"dos-terminate\""), std::string::npos);
}

TEST(TerminalDrawing, ASmallerTerminalShowsWhatFitsAndSaysWhatItNeeds) {
    test::TempDir dir;
    TmuxSession tmux(zyk_intro_in_terminal(dir, std::string("--dos-dir ") + ZYK_RUN_DIR), 60, 20);
    ASSERT_TRUE(tmux.started());
    // The prompt and the last line come in two writes: a capture between them has the one
    // without the other.
    const std::string text = wait_until(tmux, [](const std::string& t) {
        return has_line(t, "Select:") && !last_line(t).empty();
    }, 30s, true);
    const std::vector<std::string> lines = lines_of(text);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "text screen: needs 80x25, this is 60x20");
    // The rows around the prompt, cut at the 60th column.
    EXPECT_TRUE(has_line(text, "    5. Soundplayers in LPT1 and LPT2  * STEREO *")) << text;
    EXPECT_TRUE(has_line(text, "    1. Soundplayer / Covox speechthing in LPT1")) << text;
    tmux.keys("C-c");
}

// Space, + and - are the launcher's: the intro sees none of them, so a run paused and with its
// volume changed reads the same rows at the same samples as one left alone.
TEST(TerminalDrawing, TheLaunchersKeysReachNothingInTheIntro) {
    test::TempDir dir;
    const std::string trace = (dir.path / "trace.txt").string();
    const std::string arguments = std::string("--dos-dir ") + ZYK_RUN_DIR + " --device 4 --rate 4 --escape-after 3 --trace " + trace;
    TmuxSession tmux(zyk_intro_in_terminal(dir, arguments));
    ASSERT_TRUE(tmux.started());
    wait_until(tmux, [](const std::string& t) { return t.find("order 0/16") != std::string::npos; }, 30s, true);
    tmux.keys("Space");
    // The picture says it too, in a box: the status line is the last line.
    const std::string paused = wait_until(
        tmux, [](const std::string& t) { return last_line(t).find("Paused") != std::string::npos; }, 10s, true);
    EXPECT_NE(last_line(paused).find("Paused: Space goes on"), std::string::npos) << last_line(paused);
    std::this_thread::sleep_for(300ms);
    const std::string still = tmux.capture();
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(tmux.capture(), still) << "the clock stands still";
    tmux.keys("Space");
    for (const char* key : {"-", "-", "+", "-"}) tmux.keys(key);
    const std::string softer = wait_until(tmux, [](const std::string& t) { return t.find("volume 80%") != std::string::npos; }, 10s, true);
    EXPECT_NE(softer.find("volume 80%"), std::string::npos);
    const fs::path rc = dir.path / "rc";
    for (const auto deadline = std::chrono::steady_clock::now() + 30s; !fs::exists(rc) && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(100ms);
    }
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(test::read_text(rc.string()), "0\n") << test::read_text((dir.path / "err").string());

    const std::string alone = (dir.path / "alone.txt").string();
    const test::Output headless = test::run({ZYK_INTRO_BINARY, "--headless", "--dos-dir", ZYK_RUN_DIR, "--device", "4", "--rate", "4",
                                             "--escape-after", "3", "--trace", alone}, 30s);
    EXPECT_EQ(headless.exit_code, 0);
    const std::string rows = test::read_text(trace);
    EXPECT_GT(std::count(rows.begin(), rows.end(), '\n'), 20);
    EXPECT_EQ(rows, test::read_text(alone));
}

// A terminal that has not said it takes 24-bit colour gets none: its 256 colours where TERM
// names them, else the sixteen.
TEST(TerminalDrawing, ThePictureInTheColoursTheTerminalSaysItHas) {
    struct Case {
        const char* environment;
        const char* expected;  // a code of the picture's colours
        std::vector<std::string> absent;
    };
    const Case cases[] = {
        {"TERM=xterm-256color", "\x1b[38;5;", {";2;"}},
        {"TERM=linux", "\x1b[3", {";2;", "38;5;", "48;5;"}},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        TmuxSession tmux(zyk_intro_in_terminal(dir, std::string("--dos-dir ") + ZYK_RUN_DIR + " --device 4 --rate 4", c.environment));
        ASSERT_TRUE(tmux.started());
        const std::string picture = wait_until(tmux, [](const std::string& t) { return half_blocks(t) > 1000; }, 30s);
        EXPECT_GT(half_blocks(picture), 1000u) << c.environment;
        EXPECT_NE(picture.find(c.expected), std::string::npos) << c.environment;
        for (const std::string& code : c.absent) EXPECT_EQ(picture.find(code), std::string::npos) << c.environment << ": " << code;
        tmux.keys("C-c");
    }
}

// At 60 columns the status line still says the machine is paused, whole, and the picture says
// so in a box.
TEST(TerminalDrawing, PausedInANarrowTerminal) {
    test::TempDir dir;
    TmuxSession tmux(zyk_intro_in_terminal(dir, std::string("--dos-dir ") + ZYK_RUN_DIR + " --device 4 --rate 4"), 60, 20);
    ASSERT_TRUE(tmux.started());
    wait_until(tmux, [](const std::string& t) { return t.find("order ") != std::string::npos; }, 30s, true);
    tmux.keys("Space");
    const auto status_paused = [](const std::string& t) {
        const std::vector<std::string> lines = lines_of(t);
        return !lines.empty() && lines.back().ends_with(" | Paused: Space goes on");
    };
    const std::string paused = wait_until(tmux, status_paused, 10s, true);
    ASSERT_TRUE(status_paused(paused)) << paused;
    const std::vector<std::string> lines = lines_of(paused);
    EXPECT_NE(lines.back().find("volume 100%"), std::string::npos) << lines.back();
    EXPECT_LE(lines.back().size(), 60u);
    EXPECT_NE(paused.find(" Paused: Space goes on "), std::string::npos) << "the box over the picture\n" << paused;
    tmux.keys("C-c");
}

TEST(TerminalDrawing, PipedStandardOutputGetsTheConsoleRaw) {
    test::TempDir dir;
    const test::Output r = test::run({ZYK_INTRO_BINARY, "--keys", "4c", "--dos-dir", dir.path.string()}, 30s, kNoDisplay);
    EXPECT_EQ(r.exit_code, 1) << "the intro's return code after its message";
    EXPECT_NE(r.out.find("Select:4"), std::string::npos);
    EXPECT_NE(r.out.find("Error : Unable to open music file"), std::string::npos);
    EXPECT_EQ(r.out.find("\x1b["), std::string::npos) << "no drawing";
}

// The console's last line ("Select:4") has no line feed; the launcher ends it, so the shell's
// prompt starts on a line of its own. The screen drawn in the terminal goes away at the end
// with its alternate screen, and the intro's message with it: standard error says it again.
TEST(TerminalDrawing, TheShellsPromptStartsOnAFreshLine) {
    struct Case {
        const char* arguments;
        bool music;                     // or a directory without the music file
        const char* last_console_line;  // where it stays on the terminal
        const char* message;            // on standard error, if any
    };
    const Case cases[] = {
        {"--headless --device 4 --rate 4 --escape-after 1", true, "Select:4", nullptr},
        {"--headless --device 4 --rate 4", false, "Select:4Error : Unable to open music file", nullptr},
        {"--device 4 --rate 4 --escape-after 1", true, nullptr, nullptr},
        {"--device 4 --rate 4", false, nullptr, "zyk-intro: the intro ended with return code 1: Error : Unable to open music file"},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        const std::string arguments = "--dos-dir " + (c.music ? std::string(ZYK_RUN_DIR) : dir.path.string()) + " " + c.arguments;
        const std::string err = (dir.path / "err").string();
        const std::string command = std::string(ZYK_INTRO_BINARY) + " " + arguments + " 2>" + err + "; echo prompt";
        TmuxSession tmux("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy sh -c '" + command + "; sleep 60'");
        ASSERT_TRUE(tmux.started());
        const std::string text = wait_until(tmux, [](const std::string& t) { return t.find("prompt") != std::string::npos; }, 30s, true);
        EXPECT_TRUE(has_line(text, "prompt")) << c.arguments << "\n" << text;
        if (c.last_console_line) {
            EXPECT_TRUE(has_line(text, c.last_console_line)) << c.arguments << "\n" << text;
        }
        if (c.message) {
            EXPECT_NE(test::read_text(err).find(c.message), std::string::npos) << c.arguments << "\n" << test::read_text(err);
        }
    }
}

// /dev/tty is the terminal the run is started in, under another name: standard output's file
// when that is the terminal, never a place for the sound, and nothing without a terminal.
TEST(TerminalDrawing, TheTerminalUnderItsOwnNameIsTheTerminal) {
    struct Case {
        const char* arguments;
        const char* redirect;  // of standard output, in the shell
        int exit_code;
        const char* says;  // on standard error, or on the terminal when the exit code is 0
    };
    const Case cases[] = {
        {"--device 4 --rate 4 --trace /dev/tty", "", 2, "zyk-intro: --trace /dev/tty: that is the file standard output writes"},
        {"--headless --device 4 --rate 4 --escape-after 1 --wav /dev/tty", ">/dev/null", 2, "--wav /dev/tty: a terminal"},
        {"--headless --device 4 --rate 4 --escape-after 1 --trace /dev/tty", ">/dev/null", 0, "# sample order_pos pattern row"},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        const std::string rc = (dir.path / "rc").string(), err = (dir.path / "err").string();
        const std::string command = std::string(ZYK_INTRO_BINARY) + " --dos-dir " + ZYK_RUN_DIR + " " + c.arguments + " " +
                                    c.redirect + " 2>" + err + "; echo $? >" + rc + "; echo prompt";
        TmuxSession tmux("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy sh -c '" + command + "; sleep 60'");
        ASSERT_TRUE(tmux.started());
        const std::string text = wait_until(tmux, [](const std::string& t) { return t.find("prompt") != std::string::npos; }, 30s, true);
        ASSERT_TRUE(has_line(text, "prompt")) << c.arguments << "\n" << text;
        EXPECT_EQ(test::read_text(rc), std::to_string(c.exit_code) + "\n") << c.arguments << "\n" << test::read_text(err);
        const std::string said = c.exit_code == 0 ? text : test::read_text(err);
        EXPECT_NE(said.find(c.says), std::string::npos) << c.arguments << "\n" << said;
    }
    // Without a terminal in control (a new session) /dev/tty is no file at all.
    const test::Output alone = test::run({"setsid", "-w", ZYK_INTRO_BINARY, "--headless", "--trace", "/dev/tty"}, 20s, kNoDisplay);
    EXPECT_EQ(alone.exit_code, 2);
}

}  // namespace
