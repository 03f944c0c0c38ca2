#include "platform/web/page.h"

#include <emscripten.h>

#include <algorithm>

#include "platform/pc/memory.h"
#include "platform/web/keys.h"

// The page's side, in page.js: each of these hands over to the one ZykPage object there.
EM_JS(double, page_host_seconds, (), { return ZykPage.hostSeconds(); });
EM_JS(double, page_wall_ms, (), { return performance.now(); });
EM_JS(void, page_frame, (const uint8_t* rgb, int width, int height, int kind),
      { ZykPage.frame(HEAPU8.subarray(rgb, rgb + width * height * 3), width, height, kind); });
EM_JS(void, page_sound, (const int16_t* frames, int count),
      { ZykPage.sound(HEAP16.subarray(frames >> 1, (frames >> 1) + count * 2)); });
EM_JS(void, page_waiting_for_key, (int waiting, const char* screen),
      { ZykPage.waitingForKey(waiting != 0, UTF8ToString(screen)); });
EM_JS(void, page_show_started, (const char* link_query, const char* title),
      { ZykPage.showStarted(UTF8ToString(link_query), UTF8ToString(title)); });
EM_JS(void, page_launcher, (const char* status, int volume_percent),
      { ZykPage.launcher(UTF8ToString(status), volume_percent); });
EM_JS(void, page_paused, (int paused), { ZykPage.paused(paused != 0); });
EM_JS(void, page_machine_time, (double seconds), { ZykPage.machineTime(seconds); });
EM_JS(void, page_ended, (const char* reason, const char* message, const char* screen, int return_code),
      { ZykPage.ended(UTF8ToString(reason), UTF8ToString(message), UTF8ToString(screen), return_code); });
// The one way back to the browser: the program's stack is unwound, the browser runs its
// events (keys, sound, pictures) and the timer or message that resumes it, and the stack is
// rewound. A message comes back at once where a timer would wait at least a few milliseconds.
// A machine the page has replaced (another module, or the intro started again) stays in its
// wait for good, and goes with the garbage.
EM_ASYNC_JS(void, page_yield, (double wait_ms), {
    await new Promise(resolve => {
        if (wait_ms > 0) return setTimeout(resolve, wait_ms);
        const channel = new MessageChannel();
        channel.port1.onmessage = resolve;
        channel.port2.postMessage(0);
    });
    if (Module.zykReplaced) await new Promise(() => {});
});

namespace web {

namespace {

// Unpaced, the browser still gets a turn this often, to show pictures and take keys.
constexpr double kUnpacedTurnMs = 25;
// Unpaced, the page looks at the wall clock only at every this many polls (80 ms of the
// machine's time, a tenth of a millisecond of the browser's), and as many retraces: every look
// is a call out to the browser, and at every poll and retrace they were 3 % of the page's time.
constexpr int kUnpacedCallsPerLook = 8;
// Paced, a machine that cannot keep up still lets the browser in this often.
constexpr double kLongestRunMs = 30;
constexpr pc::Time kLongestWait = 20'000 * pc::kMicrosecond;
// Pictures left out in a row while a slow machine catches up.
constexpr int kMostFramesSkipped = 6;
// Unpaced, pictures are shown at most this often.
constexpr double kUnpacedFrameMs = 250;
constexpr int kWaitForKeyMs = 16;
constexpr int kPausedWaitMs = 50;

enum FrameKind { kShown = 0, kCaptured = 1, kFinal = 2 };

// The text screen's characters, one line each, as the page's text of the final screen.
std::string screen_text(const pc::Memory& memory) {
    std::string text;
    for (int row = 0; row < 25; ++row) {
        std::string line;
        for (int column = 0; column < 80; ++column) {
            const uint8_t c = memory.bytes[pc::kTextScreen + (row * 80 + column) * 2];
            line += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : ' ';
        }
        line.erase(line.find_last_not_of(' ') + 1);
        text += line + '\n';
    }
    return text;
}

// The page's names of the keys the native window takes for the launcher.
char launcher_key(const std::string& code) {
    if (code == "Space") return ' ';
    if (code == "Equal" || code == "NumpadAdd") return '+';
    if (code == "Minus" || code == "NumpadSubtract") return '-';
    return 0;
}

}  // namespace

Page::Page(pc::Pc& machine, const PageOptions& options)
    : machine_(machine),
      options_(options),
      driver_(machine, options.unpaced ? std::nullopt : std::optional(drive::Driver::kSoundLead)) {}

void Page::attach() {
    pc::Host& host = machine_.host();
    // The text screen shows what the intro prints; the page reads only the menu's answers in it.
    host.console_out = [this](uint8_t byte) { menu_echo_.take(byte); };
    host.next_key = [this] { return next_key(); };
    host.poll = [this] { poll(); };
    host.retrace = [this](uint64_t count) { retrace(count); };
    // Unpaced the page plays no sound, so unless it records, none is made, as zyk-intro
    // --headless makes none without --wav.
    if (!options_.unpaced || options_.record) {
        machine_.recorder().sink = [](const int16_t* frames, size_t count) {
            page_sound(frames, static_cast<int>(count));
        };
    }
    last_yield_ms_ = page_wall_ms();
    show_launcher();
}

void Page::finish(const pc::Stop& stop) {
    show(kFinal);
    page_ended(pc::exit_word(stop.reason), stop.message.c_str(), screen_text(machine_.memory()).c_str(),
               stop.return_code);
}

void Page::key(const std::string& code, const std::string& text, drive::Modifiers modifiers, bool down) {
    if (const char own = launcher_key(code)) {
        if (down && launcher_.take(own, !waiting_for_key_)) show_launcher();
        return;
    }
    const drive::ScanCode scan = scan_code(code);
    const std::vector<uint8_t> bytes = drive::scan_bytes(scan, down);
    scan_codes_.insert(scan_codes_.end(), bytes.begin(), bytes.end());
    if (!down) return;
    const std::string dos = drive::key_to_dos(scan, modifiers);
    typed_ += dos.empty() && !modifiers.ctrl && !modifiers.alt ? drive::text_to_dos(text) : dos;
}

void Page::take_keys() {
    if (scan_codes_.empty()) return;
    // Escape held down from the address's time on stays what the keyboard sent last, as
    // natively, where a script's keys send no scan codes: the show reads only the data port's
    // last byte, which a key typed after Escape went down would otherwise hide.
    if (options_.escape_at && machine_.now() >= *options_.escape_at) scan_codes_.push_back(pc::Keyboard::kEscapeMake);
    driver_.send_key_events(scan_codes_);
    scan_codes_.clear();
}

void Page::take_typed() {
    for (const char byte : typed_) machine_.dos().push_input(static_cast<uint8_t>(byte));
    typed_.clear();
}

void Page::show_launcher() { page_launcher(launcher_.status().c_str(), launcher_.volume_percent()); }

void Page::stay_paused() {
    show(kShown);
    page_paused(1);
    while (launcher_.paused()) {
        take_keys();
        take_typed();
        yield(kPausedWaitMs);
    }
    page_paused(0);
    // The host clock went on meanwhile: not a lag to catch up.
    driver_.waited_for_key(host_now());
    last_yield_ms_ = page_wall_ms();
}

std::optional<uint8_t> Page::next_key() {
    // The address's answers first, as zyk-intro's --device and --rate; then the page's keys.
    if (next_answer_ < options_.menu_keys.size()) return static_cast<uint8_t>(options_.menu_keys[next_answer_++]);
    // The machine stands still until a key comes: what it printed since the last retrace is
    // shown now.
    show(kShown);
    page_waiting_for_key(1, screen_text(machine_.memory()).c_str());
    waiting_for_key_ = true;
    while (typed_.empty()) {
        take_keys();
        yield(kWaitForKeyMs);
    }
    take_keys();
    waiting_for_key_ = false;
    page_waiting_for_key(0, "");
    const uint8_t byte = static_cast<uint8_t>(typed_[0]);
    for (size_t i = 1; i < typed_.size(); ++i) machine_.dos().push_input(static_cast<uint8_t>(typed_[i]));
    typed_.clear();
    driver_.waited_for_key(host_now());
    last_yield_ms_ = page_wall_ms();
    return byte;
}

void Page::notice_show() {
    show_running_ = true;
    page_show_started(menu_echo_.link_query().c_str(), options_.module_title.c_str());
}

void Page::poll() {
    if (!show_running_ && machine_.timer_interrupts_served() > 0) notice_show();
    take_keys();
    take_typed();
    if (launcher_.paused()) stay_paused();
    if (!driver_.paced()) {
        if (++polls_unlooked_ < kUnpacedCallsPerLook) return;
        polls_unlooked_ = 0;
        if (page_wall_ms() - last_yield_ms_ < kUnpacedTurnMs) return;
        yield(0);
        last_yield_ms_ = page_wall_ms();
        return;
    }
    for (;;) {
        const pc::Time wait = driver_.wait(host_now());
        if (wait == 0) break;
        yield(pc::to_seconds(std::min(wait, kLongestWait)) * 1000);
        last_yield_ms_ = page_wall_ms();
    }
    if (page_wall_ms() - last_yield_ms_ >= kLongestRunMs) {
        yield(0);
        last_yield_ms_ = page_wall_ms();
    }
}

// The page's script runs only while the machine waits here, so the machine's time it reads
// is always the time of the last wait.
void Page::yield(double wait_ms) {
    page_machine_time(pc::to_seconds(machine_.now()));
    page_yield(wait_ms);
}

void Page::retrace(uint64_t count) {
    if (count == options_.capture_retrace) show(kCaptured);
    if (!driver_.paced()) {
        if (++retraces_unlooked_ < kUnpacedCallsPerLook) return;
        retraces_unlooked_ = 0;
        if (page_wall_ms() - last_shown_ms_ < kUnpacedFrameMs) return;
    } else if (driver_.behind(host_now()) && frames_skipped_ < kMostFramesSkipped) {
        // A machine that has fallen behind the audio clock catches up first; its pictures wait.
        ++frames_skipped_;
        return;
    }
    frames_skipped_ = 0;
    show(kShown);
}

void Page::show(int kind) {
    const pc::Frame frame = machine_.render();
    page_frame(frame.rgb.data(), frame.width, frame.height, kind);
    last_shown_ms_ = page_wall_ms();
}

pc::Time Page::host_now() const { return pc::from_seconds(page_host_seconds()); }

}  // namespace web
