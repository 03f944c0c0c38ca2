// What the user of the virtual PC sees, hears and types on: a window with the host's speakers
// and keyboard, or, without a display, the terminal (the screen drawn in it when standard
// output is one), or nothing at all with --headless. Except headless, the machine runs in
// real time, paced by the sound it plays.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/drive/driver.h"
#include "platform/drive/launcher_keys.h"
#include "platform/native/audio_out.h"
#include "platform/native/host_observers.h"
#include "platform/native/options.h"
#include "platform/native/player_watch.h"
#include "platform/native/terminal.h"
#include "platform/native/terminal_screen.h"
#include "platform/native/window.h"
#include "platform/pc/pc.h"

namespace native {

class FrontEnd {
public:
    // Opens the window (or takes the one the run before had) and the audio device, or says in
    // one line on standard error, once a call, why the terminal stands in for them.
    FrontEnd(pc::Pc& machine, const Options& options);
    ~FrontEnd();
    FrontEnd(const FrontEnd&) = delete;
    FrontEnd& operator=(const FrontEnd&) = delete;

    // Takes over the machine's console and keys, and adds its poll, retrace and sound to the
    // observers (after those already there: the outputs'). The status line tells where
    // `player` is.
    void attach(HostObservers& observers, const PlayerWatch& player);
    // The run is over: the terminal as it was before, the console's last line ended.
    void finish();
    // The same after the run ended so. When the intro ended after its error message, the
    // message also goes to standard error where the window or the terminal's drawn screen
    // showed it, as both go away, and the window stays open on it until a key or its close
    // button.
    void finish(const pc::Stop& stop);
    // When the run is expected to end, for the progress line (--once); --escape-after without it.
    std::function<std::optional<pc::Time>()> expected_end;
    // The window the last run handed on closes: the call is over.
    static void close_kept_window();
    // Whether a status line is shown: the window's title or the terminal's last line.
    bool shows_status() const { return window_ || terminal_screen_; }

private:
    using HostClock = std::chrono::steady_clock;

    std::optional<uint8_t> next_key();
    void poll();
    void retrace();
    void take_window_input(int wait_ms);
    void typed_on_terminal(uint8_t byte);
    void press_escape_from_terminal();
    void check_interrupted() const;
    pc::Time host_now() const;
    void pace();
    void draw_on_terminal(bool force);
    void show_progress();
    // Space, + and -: the launcher's own keys. Handles `key` if it is one; Space pauses only
    // while the machine runs, not while it waits for a key.
    bool launcher_key(char key, bool running);
    void stay_paused();
    std::string status(size_t columns = std::string::npos) const;
    void show_status(bool force);
    void show_in_window();
    void leave_terminal();
    void end_console_line();
    std::string intro_message() const;
    bool hold_closing_screen();

    pc::Pc& machine_;
    const Options& options_;
    const PlayerWatch* player_ = nullptr;
    std::FILE* const console_;        // where the intro's console goes, when not drawn
    bool console_line_open_ = false;  // its last line has text and no line feed yet
    bool terminal_shown_ = false;     // the screen was drawn in the terminal
    std::unique_ptr<Window> window_;
    std::unique_ptr<AudioOut> audio_;
    std::optional<Terminal> terminal_;
    std::optional<TerminalScreen> terminal_screen_;  // when the screen is drawn in the terminal
    std::optional<drive::Driver> driver_;            // paced in all but headless
    HostClock::time_point started_ = HostClock::now();
    HostClock::time_point last_drawn_{};
    HostClock::time_point last_progress_{};
    int frames_skipped_ = 0;
    size_t next_scripted_ = 0;
    size_t next_answer_ = 0;
    drive::LauncherKeys launcher_;  // its volume is of the sound sent to the speakers, not of what is recorded
    std::string shown_title_;
    HostClock::time_point last_status_{};
};

}  // namespace native
