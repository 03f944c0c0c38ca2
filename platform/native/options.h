// The launcher's options: they configure the virtual PC the intro runs on, as an emulator's
// would. The intro itself reads no arguments. Every option is one entry of one table
// (options.cpp), from which both the parsing and --help come.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/pc/pc.h"

namespace native {

struct Options {
    pc::Config machine;
    bool headless = false;
    std::optional<std::string> keys;  // DOS standard input; the terminal when absent
    // The menu's answers from --device and --rate, typed before the keyboard takes over.
    std::string menu_keys;
    std::vector<std::string> modules;  // MODULE...: the intro runs once for each, in order
    // The module of one run: one of `modules`; none for the dd-zyk.zyk of the DOS directory.
    std::optional<std::string> module_file;
    // The show ends as the song's pass `passes` + 1 begins (--once is 1, --loops N); none: it
    // plays until Escape. See passes_to_play().
    std::optional<unsigned> passes;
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
    // After how many passes of the song the show ends, if at all: --once or --loops; else a
    // headless run without --escape-after plays one pass, so that a recording ends by itself,
    // and a window or the terminal plays until Escape, as the intro does.
    std::optional<unsigned> passes_to_play() const;
};

struct ParseResult {
    std::optional<Options> options;
    std::string error;  // why the command line was refused; empty with --help
    bool help = false;
    bool version = false;
};

// The whole line: each option, then what the options mean together and for the machine they
// describe (a device whose hardware is not there, a printer port another chip answers).
ParseResult parse_options(int argc, const char* const* argv);
// --keys text: the bytes as given, with \xHH for any byte and \\ for a backslash.
std::optional<std::string> decode_keys(const std::string& text);
// The help text, made from the table.
std::string usage();
extern const char kVersion[];

}  // namespace native
