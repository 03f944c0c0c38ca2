// ZYKINTRO.EXE run in DOSBox, headless: a display of its own (Xvfb), a generated configuration
// with fixed cycles, the menu answered from a file, keys by xdotool, screenshots by import and
// DOSBox's own sound capture. CHECK.EXE runs before and after the intro in the same session.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace dos {

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

struct Sound {
    int rate_hz = 0;
    std::vector<float> mono;  // -1..1, the two sides averaged
};

// What CHECK.EXE prints (platform/dos/check.cpp), line by line.
struct CheckReport {
    std::string vector8, mask, timer_in_service, largest_free, keys, run;
};
std::optional<CheckReport> parse_check(const std::string& text);

struct RunSettings {
    std::string keys;                  // the menu's answers; DOS repeats the last byte at the end
    std::string machine = "svga_s3";  // "ega": a video BIOS without the display combination service
    int cycles = 30000;
    bool with_module = true;
    bool capture_output = false;       // the intro's standard output into OUT.TXT
};

class Session {
public:
    // Empty when this machine cannot run DOSBox on a virtual display, or DOSBox never opens its
    // window on one (the reason in `why`): a test skips then.
    static std::unique_ptr<Session> start(const RunSettings& settings, std::string& why);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Waits for the DOSBox window; false if it has not come within the limit.
    bool wait_for_window(std::chrono::seconds limit);
    std::optional<Image> screenshot();
    // Ctrl+F6 starts and stops DOSBox's WAV capture.
    void toggle_capture();
    // Holds the key long enough for a poll once a character of the scroller to see it.
    void press_escape();
    // Holds Escape down for the given time, the keyboard repeating it as a held key does.
    void hold_escape(std::chrono::milliseconds held);
    // Waits for DOSBox to end (it exits after the autoexec); false if it did not in time.
    bool wait_for_exit(std::chrono::seconds limit);

    std::string before() const;  // CHECK.EXE's report ahead of the intro
    std::string after() const;   // and after it
    std::string intro_output() const;
    // The intro's DOS return code as the batch file after it saw it: 0, or 1 for 1 or more.
    std::optional<int> return_code() const;
    std::optional<Sound> captured_sound() const;
    std::string log() const;

private:
    Session() = default;
    test::Output x(const std::vector<std::string>& argv) const;

    std::filesystem::path dir_;
    std::string display_;
    std::string window_;
    std::unique_ptr<test::Child> xvfb_;
    std::unique_ptr<test::Child> dosbox_;
};

std::optional<Sound> read_wav(const std::filesystem::path& path);
std::optional<Image> parse_ppm(const std::string& bytes);

// Power per band of `band_hz` from 0 up to `top_hz`, averaged over Hann windows of the stretch
// [from_s, from_s + seconds) of the sound.
std::vector<double> band_spectrum(const Sound& sound, double from_s, double seconds, double band_hz, double top_hz);

}  // namespace dos
