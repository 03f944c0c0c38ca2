#include "platform/native/front_end.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/drive/code_page_437.h"
#include "platform/native/monitor.h"
#include "platform/native/sdl_library.h"
#include "platform/native/status_line.h"
#include "src/module/module.h"

namespace native {

namespace {

// A terminal cannot tell when a key is let go: Escape counts as held this long.
constexpr pc::Time kEscapeHold = 250'000 * pc::kMicrosecond;
constexpr int kPausedWaitMs = 50;
constexpr auto kStatusPeriod = std::chrono::milliseconds(100);
constexpr pc::Time kLongestSleep = 20'000 * pc::kMicrosecond;
// Pictures the window may leave out in a row while the machine catches up.
constexpr int kMostFramesSkipped = 6;
constexpr auto kTerminalFramePeriod = std::chrono::microseconds(1'000'000 / 30);
constexpr auto kProgressAfter = std::chrono::seconds(3);
constexpr auto kProgressPeriod = std::chrono::milliseconds(250);
constexpr int kWaitForKeyMs = 50;

bool has_display() {
    // SDL would also try a console's graphics device; a user without a display session is
    // usually one over SSH, whom the terminal serves better. SDL_VIDEODRIVER chooses anyway.
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") || std::getenv("SDL_VIDEODRIVER");
}

// The window of a call with several modules: the first run that has one opens it, and each
// hands it on to the next, so that the call is one window, as it is one terminal.
std::unique_ptr<Window>& kept_window() {
    static std::unique_ptr<Window> window;
    return window;
}

}  // namespace

void FrontEnd::close_kept_window() { kept_window().reset(); }

FrontEnd::FrontEnd(pc::Pc& machine, const Options& options)
    // An output on standard output keeps it for itself; the console moves aside.
    : machine_(machine), options_(options), console_(options.output_on_standard_output() ? stderr : stdout) {
    if (!options.headless) {
        // Without SDL there is neither window nor sound, whatever the display: that is the
        // reason to give.
        std::string why = "no DISPLAY";
        std::string no_sound;
        if (const SdlLibrary* sdl = SdlLibrary::get(why)) {
            if (kept_window()) window_ = std::move(kept_window());
            else if (has_display()) window_ = Window::open(*sdl, why);
            audio_ = AudioOut::open(*sdl, machine_.recorder().rate_hz(), no_sound);
        }
        // What the user is without is said once a call, not once a module.
        static bool told = false;
        const bool tell = !told;
        told = true;
        if (!window_) {
            const bool draw = isatty(STDOUT_FILENO) && !options.output_on_standard_output();
            if (tell) std::fprintf(stderr, "zyk-intro: no window (%s): %s%s\n", why.c_str(),
                         draw                                        ? "the screen is drawn in this terminal"
                         : options.output_on_standard_output() ? "the console goes to standard error"
                                                               : "the console goes to standard output",
                         audio_ ? "" : ", without sound");
            if (draw) terminal_screen_.emplace(colour_depth(std::getenv("COLORTERM"), std::getenv("TERM")));
            terminal_shown_ = draw;
        } else if (!audio_ && tell) {
            std::fprintf(stderr, "zyk-intro: in a window, without sound (%s)\n", no_sound.c_str());
        }
    }
    driver_.emplace(machine, options.headless ? std::nullopt
                             : std::optional(audio_ ? drive::Driver::kSoundLead : drive::Driver::kClockLead));
    // With a window, the terminal is only where Ctrl-C comes from.
    terminal_.emplace(!options.keys && !window_);
}

FrontEnd::~FrontEnd() { finish(); }

void FrontEnd::attach(HostObservers& observers, const PlayerWatch& player) {
    player_ = &player;
    pc::Host& host = machine_.host();
    host.console_out = [this](uint8_t byte) {
        if (terminal_screen_) return;
        std::fputc(byte, console_);
        if (byte == '\n') console_line_open_ = false;
        else if (byte >= ' ' || byte == '\t') console_line_open_ = true;
    };
    host.next_key = [this] { return next_key(); };
    observers.polls.push_back([this] { poll(); });
    observers.retraces.push_back([this](uint64_t) { retrace(); });
    if (audio_) {
        observers.sound.push_back([this, scaled = std::vector<int16_t>()](const int16_t* frames, size_t count) mutable {
            if (launcher_.volume_percent() == 100) return audio_->play(frames, count);
            scaled.assign(frames, frames + 2 * count);
            for (int16_t& sample : scaled) sample = static_cast<int16_t>(sample * launcher_.volume_percent() / 100);
            audio_->play(scaled.data(), count);
        });
    }
}

void FrontEnd::finish() {
    leave_terminal();
    audio_.reset();
    if (window_) kept_window() = std::move(window_);
}

void FrontEnd::finish(const pc::Stop& stop) {
    leave_terminal();
    audio_.reset();
    if (stop.reason == pc::StopReason::dos_terminate && stop.return_code != 0) {
        // The screen with the message goes away with the window or the terminal's drawing:
        // standard error keeps it. A plain console has it already, in its own stream.
        if (window_ || terminal_shown_) {
            const std::string message = intro_message();
            std::fprintf(stderr, "zyk-intro: the intro ended with return code %d%s%s\n", static_cast<int>(stop.return_code),
                         message.empty() ? "" : ": ", message.c_str());
        }
        // Closed there by its button, the window is not handed on.
        if (window_ && !hold_closing_screen()) window_.reset();
    }
    if (window_) kept_window() = std::move(window_);
}

void FrontEnd::leave_terminal() {
    if (terminal_screen_) {
        std::fputs(TerminalScreen::kLeave, stdout);
        terminal_screen_.reset();
    }
    if (options_.headless && last_progress_ != HostClock::time_point{}) std::fputs("\r\x1b[K", stderr);
    last_progress_ = {};
    end_console_line();
    std::fflush(stdout);
    restore_terminal();
}

// A shell's prompt after the run, or the progress line, starts on a line of its own, not after
// the console's last line ("Select:C").
void FrontEnd::end_console_line() {
    if (!console_line_open_ || !isatty(fileno(console_))) return;
    std::fputc('\n', console_);
    console_line_open_ = false;
}

// What the text screen shows, its lines joined: after an error, only the intro's message.
std::string FrontEnd::intro_message() const {
    if (machine_.vga().mode != pc::Vga::kTextMode) return {};
    const TextCells text = TextCells::read(machine_.memory());
    std::string message;
    for (int row = 0; row < TextCells::kRows; ++row) {
        std::string line;
        for (int column = 0; column < TextCells::kColumns; ++column) {
            line += drive::code_page_437(text.cells[static_cast<size_t>((row * TextCells::kColumns + column) * 2)]);
        }
        line.erase(line.find_last_not_of(' ') + 1);
        if (line.empty()) continue;
        if (!message.empty()) message += ' ';
        message += line.substr(line.find_first_not_of(' '));
    }
    return message;
}

// The window stays open on the intro's message until a key or the close button (or Ctrl-C
// where it was started); keys typed before the message came are not the answer. False when the
// window was closed.
bool FrontEnd::hold_closing_screen() {
    pc::Frame screen = machine_.render();
    stamp_closing_line(screen, TextCells::read(machine_.memory()).cursor_row);
    window_->show(screen);
    window_->set_title(std::string("zyk-intro | ") + kPressAnyKey);
    if (window_->take_input(0).closed) return false;
    while (!terminal_->interrupted()) {
        const Window::Input input = window_->take_input(kWaitForKeyMs);
        if (input.closed) return false;
        if (input.key_pressed) return true;
    }
    return true;
}

void FrontEnd::check_interrupted() const {
    if (terminal_->interrupted()) throw pc::Stop{pc::StopReason::interrupted, "interrupted"};
}

std::optional<uint8_t> FrontEnd::next_key() {
    // --device and --rate answer the menu first; then the keyboard (or --keys) goes on.
    if (next_answer_ < options_.menu_keys.size()) return static_cast<uint8_t>(options_.menu_keys[next_answer_++]);
    if (options_.keys) {
        if (next_scripted_ == options_.keys->size()) return std::nullopt;
        return static_cast<uint8_t>((*options_.keys)[next_scripted_++]);
    }
    std::optional<uint8_t> byte;
    if (window_) {
        // The machine stands still until a key comes: what it printed since the last retrace
        // is shown now.
        show_in_window();
        show_status(true);
        pc::Dos& dos = machine_.dos();
        while (!byte) {
            check_interrupted();
            const Window::Input input = window_->take_input(kWaitForKeyMs);
            if (input.closed) throw pc::Stop{pc::StopReason::power_off, "the window was closed"};
            for (const char key : input.launcher_keys) launcher_key(key, false);
            driver_->send_key_events(input.scan_codes);
            show_status(false);
            if (input.typed.empty()) continue;
            byte = static_cast<uint8_t>(input.typed[0]);
            for (size_t i = 1; i < input.typed.size(); ++i) dos.push_input(static_cast<uint8_t>(input.typed[i]));
        }
    } else {
        // Drawn again now and then while it waits, so a resized terminal gets a whole screen.
        for (;;) {
            if (terminal_screen_) draw_on_terminal(true);
            std::fflush(stdout);
            if (!terminal_->wait_readable(kWaitForKeyMs)) {
                check_interrupted();
                continue;
            }
            byte = terminal_->read_byte();
            check_interrupted();
            if (byte && terminal_screen_ && launcher_key(static_cast<char>(*byte), false)) continue;
            if (byte) typed_on_terminal(*byte);
            break;
        }
    }
    driver_->waited_for_key(host_now());
    return byte;
}

void FrontEnd::press_escape_from_terminal() {
    machine_.keyboard().schedule(machine_.now(), pc::Keyboard::kEscapeMake);
    machine_.keyboard().schedule(machine_.now() + kEscapeHold, pc::Keyboard::kEscapeMake | pc::Keyboard::kBreakBit);
}

// A byte typed on the terminal: Ctrl-C is the power switch; Escape also reaches the keyboard
// port. Bytes from a pipe or a file are DOS standard input only, byte for byte as --keys
// gives them.
void FrontEnd::typed_on_terminal(uint8_t byte) {
    if (!terminal_->raw()) return;
    if (byte == Terminal::kCtrlC) throw pc::Stop{pc::StopReason::interrupted, "interrupted"};
    if (byte == Terminal::kEscape) press_escape_from_terminal();
}

void FrontEnd::take_window_input(int wait_ms) {
    const Window::Input input = window_->take_input(wait_ms);
    if (input.closed) throw pc::Stop{pc::StopReason::power_off, "the window was closed"};
    for (const char key : input.launcher_keys) launcher_key(key, true);
    driver_->send_key_events(input.scan_codes);
    if (options_.keys) return;
    for (const char byte : input.typed) machine_.dos().push_input(static_cast<uint8_t>(byte));
}

bool FrontEnd::launcher_key(char key, bool running) {
    if (!launcher_.take(key, running)) return false;
    show_status(true);
    return true;
}

// The clock stands still and the sound with it until Space comes again; the window and the
// terminal say so, and take every other key for the machine as usual.
void FrontEnd::stay_paused() {
    if (audio_) audio_->pause(true);
    if (window_) show_in_window();
    if (terminal_screen_) draw_on_terminal(true);
    while (launcher_.paused()) {
        check_interrupted();
        if (window_) {
            take_window_input(kPausedWaitMs);
        } else if (terminal_->wait_readable(kPausedWaitMs)) {
            if (const std::optional<uint8_t> byte = terminal_->poll_byte(); byte && !launcher_key(static_cast<char>(*byte), true)) {
                typed_on_terminal(*byte);
                machine_.dos().push_input(*byte);
            }
        }
        if (terminal_screen_) draw_on_terminal(false);
    }
    if (audio_) audio_->pause(false);
    if (window_) show_in_window();
    // The host clock went on meanwhile: not a lag to catch up.
    driver_->waited_for_key(host_now());
}

void FrontEnd::poll() {
    check_interrupted();
    if (window_) {
        take_window_input(0);
    } else if (!options_.keys) {
        while (const std::optional<uint8_t> byte = terminal_->poll_byte()) {
            if (terminal_screen_ && launcher_key(static_cast<char>(*byte), true)) continue;
            typed_on_terminal(*byte);
            machine_.dos().push_input(*byte);
        }
    }
    if (launcher_.paused()) stay_paused();
    if (window_) show_status(false);
    if (driver_->paced()) pace();
    if (options_.headless) show_progress();
}

std::string FrontEnd::status(size_t columns) const {
    StatusFacts facts;
    facts.volume_percent = launcher_.volume_percent();
    facts.paused = launcher_.paused();
    if (player_ && player_->position().playing) {
        const PlayerWatch::Position at = player_->position();
        facts.position = StatusFacts::Position{at.order, std::max<int>(ModuleHeader.song_length, 1), at.pattern, at.row};
    }
    return status_line(facts, columns);
}

// The window's title; the terminal's last line is drawn with the screen.
void FrontEnd::show_status(bool force) {
    if (!window_) return;
    const auto now = HostClock::now();
    if (!force && now - last_status_ < kStatusPeriod) return;
    last_status_ = now;
    const std::string title = status();
    if (title == shown_title_) return;
    shown_title_ = title;
    window_->set_title(title);
}

void FrontEnd::show_in_window() {
    pc::Frame frame = machine_.render();
    if (launcher_.paused()) stamp_notice(frame, drive::LauncherKeys::kPausedNotice);
    window_->show(frame);
}

pc::Time FrontEnd::host_now() const {
    if (audio_) return audio_->played();
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(HostClock::now() - started_).count();
    return static_cast<pc::Time>(static_cast<unsigned __int128>(elapsed) * pc::kSecond / 1'000'000'000);
}

void FrontEnd::pace() {
    for (;;) {
        const pc::Time wait = driver_->wait(host_now());
        if (wait == 0) return;
        const pc::Time nap = std::min(wait, kLongestSleep);
        std::this_thread::sleep_for(std::chrono::nanoseconds(static_cast<int64_t>(pc::to_seconds(nap) * 1e9)));
    }
}

void FrontEnd::retrace() {
    if (window_) {
        // A machine that has fallen behind the host catches up first; its pictures wait.
        const bool behind = driver_->behind(host_now());
        if (behind && frames_skipped_ < kMostFramesSkipped) {
            ++frames_skipped_;
            return;
        }
        frames_skipped_ = 0;
        show_in_window();
    } else if (terminal_screen_) {
        draw_on_terminal(false);
    }
}

void FrontEnd::draw_on_terminal(bool force) {
    const auto now = HostClock::now();
    if (!force && now - last_drawn_ < kTerminalFramePeriod) return;
    last_drawn_ = now;
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) size = winsize{25, 80, 0, 0};
    // Text as text while the screen is in text mode with its own cell height; the squeeze
    // that changes the height, and graphics, as a picture.
    const pc::Vga& vga = machine_.vga();
    const std::string line = status(size.ws_col);
    const std::string bytes =
        vga.mode == pc::Vga::kTextMode && vga.text_cell_height() == pc::Vga::kTextCellHeight
            ? terminal_screen_->update(TextCells::read(machine_.memory()), size.ws_col, size.ws_row, line)
            : terminal_screen_->update(machine_.render(), size.ws_col, size.ws_row, line,
                                       launcher_.paused() ? drive::LauncherKeys::kPausedNotice : "");
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

void FrontEnd::show_progress() {
    static const bool to_terminal = isatty(STDERR_FILENO);
    if (!to_terminal) return;
    const auto now = HostClock::now();
    if (now - started_ < kProgressAfter || now - last_progress_ < kProgressPeriod) return;
    if (last_progress_ == HostClock::time_point{}) end_console_line();
    last_progress_ = now;
    std::optional<pc::Time> end = options_.machine.escape_at;
    if (expected_end) {
        if (const std::optional<pc::Time> foreseen = expected_end(); foreseen && (!end || *foreseen < *end)) end = foreseen;
    }
    const double now_s = pc::to_seconds(machine_.now());
    if (end) {
        const double end_s = pc::to_seconds(*end);
        std::fprintf(stderr, "\r\x1b[Kzyk-intro: %.1f of %.1f simulated seconds, %.1f left", now_s, end_s, std::max(end_s - now_s, 0.0));
    } else {
        std::fprintf(stderr, "\r\x1b[Kzyk-intro: %.1f simulated seconds", now_s);
    }
}

}  // namespace native
