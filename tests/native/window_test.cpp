// zyk-intro in a real window on a display without a screen (Xvfb), with SDL's dummy sound
// driver: the menu answered with key events, what the window shows compared with what the
// machine draws, Escape ending the show, closing the window ending the run.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "platform/native/monitor.h"
#include "platform/native/terminal_screen.h"
#include "src/assets/picture.h"
#include "src/intro/intro.h"
#include "tests/support/process.h"
#include "tests/support/machine_fixture.h"

namespace {

using namespace std::chrono_literals;

struct Image {
    int width = 0, height = 0;
    std::string rgb;
    const uint8_t* at(int x, int y) const { return reinterpret_cast<const uint8_t*>(&rgb[(static_cast<size_t>(y) * width + x) * 3]); }
};

// A binary PPM as ImageMagick writes it.
std::optional<Image> parse_ppm(const std::string& data) {
    size_t at = 0;
    const auto token = [&]() -> std::string {
        while (at < data.size() && (std::isspace(static_cast<unsigned char>(data[at])) || data[at] == '#')) {
            if (data[at] == '#') while (at < data.size() && data[at] != '\n') ++at;
            else ++at;
        }
        const size_t start = at;
        while (at < data.size() && !std::isspace(static_cast<unsigned char>(data[at]))) ++at;
        return data.substr(start, at - start);
    };
    if (token() != "P6") return std::nullopt;
    Image image;
    image.width = std::atoi(token().c_str());
    image.height = std::atoi(token().c_str());
    if (token() != "255") return std::nullopt;
    ++at;
    const size_t bytes = static_cast<size_t>(image.width) * image.height * 3;
    if (image.width <= 0 || data.size() < at + bytes) return std::nullopt;
    image.rgb = data.substr(at, bytes);
    return image;
}

struct Match {
    int looked = 0, matched = 0, lit = 0;
    bool good() const { return looked > 0 && matched * 100 >= looked * 98 && lit >= 20; }
};

// Looks at every `step`th pixel of the frame whose neighbours share its colour (where
// scaling cannot blend it) at its centre in the window, from row `first_row` to above row `rows`.
Match compare(const Image& shot, const pc::Frame& frame, int rows, int step, int first_row = 1) {
    const native::Rect fit = native::fit_monitor(shot.width, shot.height, frame.height);
    Match m;
    for (int y = std::max(first_row, 1); y + 1 < rows; y += step) {
        for (int x = 1; x + 1 < frame.width; x += step) {
            const auto want = frame.pixel(x, y);
            bool flat = true;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) flat = flat && frame.pixel(x + dx, y + dy) == want;
            }
            if (!flat) continue;
            const int sx = fit.x + (2 * x + 1) * fit.w / (2 * frame.width);
            const int sy = fit.y + (2 * y + 1) * fit.h / (2 * frame.height);
            const uint8_t* got = shot.at(sx, sy);
            ++m.looked;
            bool same = true;
            for (int c = 0; c < 3; ++c) same = same && std::abs(got[c] - want[c]) <= 12;
            m.matched += same;
            m.lit += same && (want[0] | want[1] | want[2]) != 0;
        }
    }
    return m;
}

// The text screen as it stands when the menu waits for its first key.
pc::Frame menu_screen() {
    test::MachineFixture m;
    const pc::Stop stop = m.pc.run(run_intro);
    EXPECT_EQ(stop.reason, pc::StopReason::keys_exhausted);
    return m.pc.render();
}

// The text screen as the intro leaves it when it finds no music file, with the launcher's line
// under its message.
pc::Frame closing_screen(const std::filesystem::path& empty_dir) {
    pc::Config config;
    config.dos_dir = empty_dir.string();
    test::MachineFixture m(config, "1C");
    const pc::Stop stop = m.pc.run(run_intro);
    EXPECT_EQ(stop.reason, pc::StopReason::dos_terminate);
    EXPECT_EQ(stop.return_code, 1);
    EXPECT_NE(m.console.find("Error : Unable to open music file"), std::string::npos);
    pc::Frame frame = m.pc.render();
    native::stamp_closing_line(frame, native::TextCells::read(m.pc.memory()).cursor_row);
    return frame;
}
// Where the launcher's line goes: text row 2, under the message on row 0 and the cursor's row.
constexpr int kClosingLineTop = 2 * 16, kClosingLineBottom = 3 * 16;

// The intro's picture once faded in.
pc::Frame picture_screen() {
    pc::Frame f;
    f.width = 320;
    f.height = 200;
    f.rgb.resize(320 * 200 * 3);
    for (int i = 0; i < 320 * 200; ++i) {
        for (int c = 0; c < 3; ++c) f.rgb[i * 3 + c] = static_cast<uint8_t>(Picture.palette[Picture.pixels[i] * 3 + c] * 255 / 63);
    }
    return f;
}
constexpr int kScrollerTopRow = 186;

class WindowTest : public testing::Test {
protected:
    void SetUp() override {
        display_ = test::start_virtual_display(xvfb_, "1280x1024x24", (dir_.path / "xvfb.log").string());
        if (display_.empty()) {
            GTEST_SKIP() << "Xvfb cannot start here: " << test::read_text((dir_.path / "xvfb.log").string());
        }
    }

    void start_intro() { start_intro({"--dos-dir", ZYK_RUN_DIR, "--report", report()}); }

    void start_intro(std::vector<std::string> arguments) {
        const std::map<std::string, std::string> env = {{"DISPLAY", display_}, {"SDL_AUDIODRIVER", "dummy"}, {"WAYLAND_DISPLAY", ""}};
        arguments.insert(arguments.begin(), ZYK_INTRO_BINARY);
        intro_.emplace(arguments, env, (dir_.path / "out.txt").string(), (dir_.path / "err.txt").string());
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (window_.empty() && std::chrono::steady_clock::now() < deadline && intro_->running()) {
            const test::Output found = x({"xdotool", "search", "--name", "^zyk-intro( |$)"});
            if (found.exit_code == 0) window_ = found.out.substr(0, found.out.find('\n'));
            else std::this_thread::sleep_for(100ms);
        }
        ASSERT_FALSE(window_.empty()) << "no window; stderr: " << test::read_text((dir_.path / "err.txt").string());
    }

    test::Output x(const std::vector<std::string>& argv) { return test::run(argv, 20s, {{"DISPLAY", display_}}); }

    std::optional<Image> screenshot() { return parse_ppm(x({"import", "-window", window_, "-depth", "8", "ppm:-"}).out); }

    // Waits until the window shows the frame (above `rows`).
    Match wait_for(const pc::Frame& frame, int rows, std::chrono::seconds limit, int step = 7) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        Match last;
        while (std::chrono::steady_clock::now() < deadline && intro_->running()) {
            if (const auto shot = screenshot()) {
                last = compare(*shot, frame, rows, step);
                if (last.good()) return last;
            }
            std::this_thread::sleep_for(200ms);
        }
        return last;
    }

    // What a window manager sends when the user closes the window.
    void close_window() {
        Display* display = XOpenDisplay(display_.c_str());
        ASSERT_NE(display, nullptr);
        XEvent close{};
        close.xclient.type = ClientMessage;
        close.xclient.window = std::stoul(window_);
        close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        close.xclient.format = 32;
        close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        close.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, close.xclient.window, False, NoEventMask, &close);
        XCloseDisplay(display);
    }

    // The intro without a music file: its error message, and the window waiting on it.
    void start_without_music() {
        const std::filesystem::path empty = dir_.path / "empty";
        std::filesystem::create_directory(empty);
        const pc::Frame want = closing_screen(empty);
        start_intro({"--dos-dir", empty.string(), "--device", "1", "--rate", "C", "--report", report()});
        // One line of text among black: every third pixel, so that enough of its dots are looked at.
        const Match screen = wait_for(want, 400, 30s, 3);
        EXPECT_TRUE(screen.good()) << screen.matched << " of " << screen.looked << " pixels of the closing screen, " << screen.lit
                                   << " lit";
        const std::optional<Image> shot = screenshot();
        ASSERT_TRUE(shot);
        const Match line = compare(*shot, want, kClosingLineBottom, 2, kClosingLineTop);
        EXPECT_TRUE(line.good()) << line.matched << " of " << line.looked << " pixels of the line under the message, " << line.lit
                                 << " lit";
        EXPECT_EQ(x({"xdotool", "getwindowname", window_}).out, "zyk-intro | press any key to close\n");
        EXPECT_NE(stderr_text().find("zyk-intro: the intro ended with return code 1: Error : Unable to open music file\n"),
                  std::string::npos)
            << stderr_text();
    }

    void type(const std::string& keys) {
        x({"xdotool", "windowfocus", "--sync", window_});
        for (const char k : keys) {
            x({"xdotool", "type", std::string(1, k)});
            std::this_thread::sleep_for(300ms);
        }
    }

    std::string report() const { return (dir_.path / "report.json").string(); }
    std::string stderr_text() const { return test::read_text((dir_.path / "err.txt").string()); }

    test::TempDir dir_;
    std::unique_ptr<test::Child> xvfb_;
    std::optional<test::Child> intro_;
    std::string display_;
    std::string window_;
};

// A tap of Escape, down and up again at once, is held for the show long enough to be seen;
// the title says where the player is.
TEST_F(WindowTest, ATapOfEscapeEndsTheShowAndTheTitleTellsThePosition) {
    start_intro();
    const Match menu = wait_for(menu_screen(), 400, 30s);
    EXPECT_TRUE(menu.good());
    type("41");
    const Match picture = wait_for(picture_screen(), kScrollerTopRow, 30s);
    EXPECT_TRUE(picture.good());
    std::string title;
    for (const auto deadline = std::chrono::steady_clock::now() + 10s;
         title.find("order 0/16") == std::string::npos && std::chrono::steady_clock::now() < deadline;) {
        title = x({"xdotool", "getwindowname", window_}).out;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(title.rfind("zyk-intro | order 0/16, pattern 0, row ", 0), 0u) << title;
    EXPECT_NE(title.find("volume 100%"), std::string::npos) << title;
    // The picture is in, so the scroller looks once in 7 frames: one tap is enough. (Let go at
    // once, it would be down at a look about once in eight taps.)
    x({"xdotool", "key", "Escape"});
    const std::optional<int> code = intro_->wait(5s);
    ASSERT_TRUE(code) << "a tap of Escape was not seen";
    EXPECT_EQ(*code, 0) << stderr_text();
}

TEST_F(WindowTest, TheMenuByKeysThenThePictureUntilEscape) {
    start_intro();
    const Match menu = wait_for(menu_screen(), 400, 30s);
    EXPECT_TRUE(menu.good()) << menu.matched << " of " << menu.looked << " pixels of the menu, " << menu.lit << " lit";

    type("41");  // the internal speaker at 4000 Hz
    const Match picture = wait_for(picture_screen(), kScrollerTopRow, 30s);
    EXPECT_TRUE(picture.good()) << picture.matched << " of " << picture.looked << " pixels of the picture";

    // The scroller looks at the key once a character, about every 100 ms: Escape is held, and
    // pressed again should the first one have come before the scroller began to look.
    std::optional<int> code;
    for (int press = 0; press < 20 && !code; ++press) {
        x({"xdotool", "keydown", "Escape"});
        std::this_thread::sleep_for(600ms);
        x({"xdotool", "keyup", "Escape"});
        code = intro_->wait(1s);
    }
    if (!code) code = intro_->wait(10s);
    ASSERT_TRUE(code) << "still running after Escape";
    EXPECT_EQ(*code, 0) << stderr_text();
    const std::string report = test::read_text(this->report());
    for (const char* field : {"\"exit\": \"dos-terminate\"", "\"video_mode\": 3,", "\"pic_mask\": 0,", "\"is_bios\": true",
                              "\"pit0_divisor\": 65536,", "\"port61\": 0,", "\"dos_blocks_left\": 0,"}) {
        EXPECT_NE(report.find(field), std::string::npos) << field << "\n" << report;
    }
}

TEST_F(WindowTest, ClosingTheWindowIsThePowerSwitch) {
    start_intro();
    ASSERT_TRUE(wait_for(menu_screen(), 400, 30s).good());
    close_window();

    const std::optional<int> code = intro_->wait(20s);
    ASSERT_TRUE(code) << "still running after the window was closed";
    EXPECT_EQ(*code, 0) << stderr_text();
    EXPECT_NE(test::read_text(report()).find("\"exit\": \"power-off\""), std::string::npos);
}

// An error stays on screen: the intro's message and the launcher's line under it, in a window
// that a key closes (not a modifier alone, which may begin another key), with the intro's
// return code as the exit status.
TEST_F(WindowTest, AnErrorMessageStaysUntilAKey) {
    start_without_music();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(intro_->wait(2s)) << "the window closed by itself";
    x({"xdotool", "windowfocus", "--sync", window_});
    x({"xdotool", "key", "shift"});
    EXPECT_FALSE(intro_->wait(1s)) << "Shift alone closed it";
    x({"xdotool", "key", "x"});
    const std::optional<int> code = intro_->wait(10s);
    ASSERT_TRUE(code) << "still open after a key";
    EXPECT_EQ(*code, 1) << stderr_text();
    EXPECT_NE(test::read_text(report()).find("\"exit\": \"dos-terminate\""), std::string::npos);
}

TEST_F(WindowTest, AnErrorMessageClosesWithTheWindow) {
    start_without_music();
    ASSERT_FALSE(HasFatalFailure());
    close_window();
    const std::optional<int> code = intro_->wait(10s);
    ASSERT_TRUE(code) << "still open after the close button";
    EXPECT_EQ(*code, 1) << stderr_text();
}

// Without an audio device the show still has its window, and the launcher says it is silent.
TEST_F(WindowTest, AWindowWithoutSoundSaysSo) {
    intro_.emplace(std::vector<std::string>{ZYK_INTRO_BINARY, "--dos-dir", ZYK_RUN_DIR, "--keys", "41", "--escape-after", "1"},
                   std::map<std::string, std::string>{{"DISPLAY", display_}, {"SDL_AUDIODRIVER", "none-such"}, {"WAYLAND_DISPLAY", ""}},
                   (dir_.path / "out.txt").string(), (dir_.path / "err.txt").string());
    ASSERT_EQ(intro_->wait(60s), 0) << stderr_text();
    EXPECT_NE(stderr_text().find("zyk-intro: in a window, without sound ("), std::string::npos) << stderr_text();
}

// Several modules in one call play in one window, each in turn, and what the window is
// without is said once.
TEST_F(WindowTest, SeveralModulesPlayInOneWindow) {
    for (const char* name : {"a.mod", "b.mod"}) std::filesystem::copy_file(std::filesystem::path(ZYK_RUN_DIR) / "dd-zyk.zyk", dir_.path / name);
    intro_.emplace(std::vector<std::string>{ZYK_INTRO_BINARY, "--dos-dir", ZYK_RUN_DIR, "--device", "4", "--rate", "4",
                                            "--escape-after", "1", (dir_.path / "a.mod").string(), (dir_.path / "b.mod").string()},
                   std::map<std::string, std::string>{{"DISPLAY", display_}, {"SDL_AUDIODRIVER", "none-such"}, {"WAYLAND_DISPLAY", ""}},
                   (dir_.path / "out.txt").string(), (dir_.path / "err.txt").string());
    std::set<std::string> windows;
    std::optional<int> code;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!(code = intro_->wait(0ms)) && std::chrono::steady_clock::now() < deadline) {
        const test::Output found = x({"xdotool", "search", "--name", "^zyk-intro( |$)"});
        if (found.exit_code == 0) windows.insert(found.out);
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(code, 0) << stderr_text();
    EXPECT_EQ(windows.size(), 1u) << "a window a module";
    const std::string err = stderr_text();
    const size_t said = err.find("zyk-intro: in a window, without sound (");
    ASSERT_NE(said, std::string::npos) << err;
    EXPECT_EQ(err.find("zyk-intro: in a window", said + 1), std::string::npos) << err;
}

// A display number nothing answers at: SDL would fall back to drawing into memory, a window
// nobody sees that waits for keys for ever. The terminal serves instead, as without DISPLAY.
TEST(NoWindow, ADisplayNobodyAnswersCountsAsNone) {
    // Above the numbers the tests' own displays are drawn from.
    std::string display = ":40000";
    for (int n = 40001; n < 40100 && std::filesystem::exists("/tmp/.X11-unix/X" + display.substr(1)); ++n) {
        display = ":" + std::to_string(n);
    }
    test::TempDir dir;
    const std::string err = (dir.path / "err.txt").string();
    test::Child intro({ZYK_INTRO_BINARY, "--dos-dir", dir.path.string(), "--keys", "4c"},
                      {{"DISPLAY", display}, {"SDL_AUDIODRIVER", "dummy"}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}},
                      (dir.path / "out.txt").string(), err);
    EXPECT_EQ(intro.wait(30s), 1) << "the intro's return code after its message: " << test::read_text(err);
    EXPECT_NE(test::read_text(err).find("zyk-intro: no window (no display answers at DISPLAY=" + display), std::string::npos)
        << test::read_text(err);
    EXPECT_NE(test::read_text((dir.path / "out.txt").string()).find("Error : Unable to open music file"), std::string::npos);
}

}  // namespace
