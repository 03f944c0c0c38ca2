// zyk-intro without a display: the screen drawn in a terminal (tmux, whose capture keeps the
// colours), and the console's bytes raw when standard output is not a terminal.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "tests/support/process.h"
#include "tests/support/machine_fixture.h"

namespace {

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
    explicit TmuxSession(const std::string& command) : socket_("zyk-test-" + std::to_string(getpid())) {
        started_ = tmux({"-f", "/dev/null", "new-session", "-d", "-x", "100", "-y", "40", command}).exit_code == 0;
    }
    ~TmuxSession() { tmux({"kill-server"}); }
    bool started() const { return started_; }
    std::string capture() { return tmux({"capture-pane", "-e", "-p", "-t", "0"}).out; }
    void keys(const std::string& key) { tmux({"send-keys", "-t", "0", key}); }

private:
    test::Output tmux(std::vector<std::string> args) {
        args.insert(args.begin(), {"tmux", "-L", socket_});
        return test::run(args, 20s, kNoDisplay);
    }
    std::string socket_;
    bool started_ = false;
};

TEST(TerminalDrawing, MenuPictureAndScrollerInHalfBlocks) {
    test::TempDir dir;
    const std::string rc = (dir.path / "rc").string(), err = (dir.path / "err").string();
    const std::string report = (dir.path / "report.json").string();
    std::string command = std::string(ZYK_INTRO_BINARY) + " --dos-dir " + ZYK_RUN_DIR + " --report " + report + " 2>" + err +
                          "; echo $? >" + rc + "; sleep 60";
    TmuxSession tmux("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy sh -c '" + command + "'");
    ASSERT_TRUE(tmux.started());

    const auto wait_until = [&](auto done, std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::string capture;
        while (std::chrono::steady_clock::now() < deadline) {
            capture = tmux.capture();
            if (done(capture)) return capture;
            std::this_thread::sleep_for(100ms);
        }
        return capture;
    };
    // The text screen: grey text on black, in a few shades where cells cover parts of letters.
    const std::string menu = wait_until([](const std::string& c) { return half_blocks(c) > 1000 && colours(c).size() > 5; }, 30s);
    EXPECT_GT(half_blocks(menu), 1000u);
    EXPECT_GT(colours(menu).size(), 5u);
    EXPECT_LT(colours(menu).size(), 400u) << "greys only";
    EXPECT_NE(test::read_text(err).find("zyk-intro: no window (no DISPLAY): the screen is drawn in this terminal"),
              std::string::npos);

    tmux.keys("4");
    std::this_thread::sleep_for(300ms);
    tmux.keys("1");
    // The picture: hundreds of colours.
    const std::string picture = wait_until([](const std::string& c) { return colours(c).size() > 1000; }, 30s);
    EXPECT_GT(colours(picture).size(), 1000u);
    // The scroller moves along the bottom.
    const std::string before = tmux.capture();
    EXPECT_NE(wait_until([&](const std::string& c) { return c != before; }, 10s), before);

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

TEST(TerminalDrawing, PipedStandardOutputGetsTheConsoleRaw) {
    test::TempDir dir;
    const test::Output r = test::run({ZYK_INTRO_BINARY, "--keys", "4c", "--dos-dir", dir.path.string()}, 30s, kNoDisplay);
    EXPECT_EQ(r.exit_code, 1) << "the intro's return code after its message";
    EXPECT_NE(r.out.find("Select:4"), std::string::npos);
    EXPECT_NE(r.out.find("Error : Unable to open music file"), std::string::npos);
    EXPECT_EQ(r.out.find("\x1b["), std::string::npos) << "no drawing";
}

}  // namespace
