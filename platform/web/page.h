// The page as the virtual PC's host: its canvas shows what the monitor shows, WebAudio plays
// the recorded sound, and the page's keys reach the keyboard and DOS standard input. The
// machine keeps the intro's call stack for the whole run, so the page gets control back only
// when the machine hands it over: while it waits for a key, and at its host polls, where it
// waits for the audio clock (or, unpaced, lets the browser in now and then). Those waits are
// the only places where the program's stack is unwound and rewound (Asyncify); the interrupt
// routines, which never wait, are kept out of that (asyncify-remove.json).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/drive/driver.h"
#include "platform/drive/keys.h"
#include "platform/drive/launcher_keys.h"
#include "platform/pc/pc.h"
#include "platform/web/menu_link.h"

namespace web {

// What the page asked for in its address, for the tests and the benchmark.
struct PageOptions {
    bool unpaced = false;                 // as fast as it can, as zyk-intro --headless
    bool record = false;                  // the page keeps the sound's hash
    std::optional<pc::Time> escape_at;    // as zyk-intro --escape-after
    uint64_t capture_retrace = 0;         // the frame the page keeps a hash of; 0: none
    std::string menu_keys;                // the menu's answers from the address, as --device and --rate
    std::string module_title;             // the module's, shown while it plays
};

class Page {
public:
    Page(pc::Pc& machine, const PageOptions& options);
    // Takes over the machine's keys, polls, retraces and sound.
    void attach();
    // The run is over: the page shows the final screen and how it ended.
    void finish(const pc::Stop& stop);

    // A key of the page went down or up; `text` is the character it types, if any. Space, +
    // and - are the launcher's (drive::LauncherKeys), which the machine never sees.
    void key(const std::string& code, const std::string& text, drive::Modifiers modifiers, bool down);

private:
    std::optional<uint8_t> next_key();
    void poll();
    // The first poll after a timer interrupt that the intro's routine served: the show runs.
    void notice_show();
    void retrace(uint64_t count);
    void take_keys();
    void take_typed();
    // The machine and its sound stand still until Space comes again; other keys go to the
    // machine as usual.
    void stay_paused();
    void show_launcher();
    void show(int kind);
    // Hands the browser control, for at least `wait_ms`.
    void yield(double wait_ms);
    pc::Time host_now() const;

    pc::Pc& machine_;
    PageOptions options_;
    drive::Driver driver_;
    drive::LauncherKeys launcher_;
    bool waiting_for_key_ = false;
    size_t next_answer_ = 0;  // of options_.menu_keys
    MenuEcho menu_echo_;
    bool show_running_ = false;
    std::vector<uint8_t> scan_codes_;  // sent at the next poll or key wait
    std::string typed_;                // DOS standard input, likewise
    double last_yield_ms_ = 0;
    int polls_unlooked_ = 0;  // unpaced: the polls and retraces since the last look at the clock
    int retraces_unlooked_ = 0;
    double last_shown_ms_ = 0;
    int frames_skipped_ = 0;
};

}  // namespace web
