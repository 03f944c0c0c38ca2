// The launcher's options: they configure the virtual PC the intro runs on, as an emulator's
// would. The intro itself reads no arguments.
#pragma once

#include <optional>
#include <string>

#include "platform/pc/pc.h"

namespace native {

struct Options {
    pc::Config machine;
    bool headless = false;
    std::optional<std::string> keys;  // DOS standard input; the terminal when absent
    // The menu's answers from --device and --rate, typed before the keyboard takes over.
    std::string menu_keys;
    std::optional<std::string> module_file;  // MODULE: the intro's music file
    bool once = false;  // the show ends after one pass of the song
    bool info = false;  // the module's facts instead of a run
    bool json = false;  // --info's facts as JSON
    uint16_t start_order = 0;  // the order entry the song starts at
    std::optional<std::string> frames_dir;
    unsigned frame_every = 70;
    std::optional<std::string> wav_file;
    std::optional<std::string> audio_file;  // the sound in the format its name says
    std::optional<std::string> report_file;
    std::optional<std::string> trace_file;  // one line per pattern row the player reads

    // An output written to standard output ("-"): the console then goes to standard error.
    bool output_on_standard_output() const;
};

struct ParseResult {
    std::optional<Options> options;
    std::string error;  // why the command line was refused; empty with --help
    bool help = false;
    bool version = false;
};

ParseResult parse_options(int argc, const char* const* argv);
// --keys text: the bytes as given, with \xHH for any byte and \\ for a backslash.
std::optional<std::string> decode_keys(const std::string& text);
extern const char kUsage[];
extern const char kVersion[];

}  // namespace native
