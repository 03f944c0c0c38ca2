#include "platform/native/options.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <string_view>

#include "platform/native/menu_answers.h"
#include "src/module/format.h"
#include "src/intro/intro.h"
#include "src/sound/output.h"
#include "src/sound/setup_menu.h"

namespace native {

// ZYK_VERSION is joined to its neighbours at compile time, so it must be defined as a string
// literal.
const char kVersion[] = "zyk-intro " ZYK_VERSION "\n";

namespace {

// Limits of the values that have no natural one: far beyond any use, short of an overflow.
constexpr double kMostSeconds = 1'000'000;
constexpr uint64_t kMostRetraces = 1'000'000;
constexpr uint64_t kMostPasses = 1'000;

// ---- numbers, read one way for every option

// Whole numbers are decimal, or hexadecimal after "0x" as port addresses are written; no sign,
// no space, and no other base ("010" is ten).
std::optional<uint64_t> whole(std::string_view text) {
    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
        base = 16;
    }
    uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, base);
    if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
    return value;
}

// Seconds: decimal, with a fraction if wanted ("90", "2.5"); no exponent, sign or space.
std::optional<double> seconds(std::string_view text) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
}

std::string hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

// ---- the line as it is read

struct Line {
    // Each device is heard through its analog stage unless --analog off says otherwise.
    Options o = [] {
        Options options;
        options.machine.analog = true;
        return options;
    }();
    std::optional<std::string> device, rate;
    bool sb_given = false, no_sb = false, once = false, loops = false;
    bool help = false, version = false;
};

// An option's value into `line`; why it cannot be taken, or empty.
using Take = std::string (*)(Line& line, const std::string& value);

enum class Group { playing, recording, machine, other };

struct Option {
    const char* name;
    const char* value;  // its name in --help; nullptr for a switch
    Group group;
    // For --help; nullptr lists the option on the line of the one before. A new line goes on
    // under the first.
    const char* help;
    // What the option needs, said when its value is missing: "--device needs ...".
    const char* wants;
    bool only_for_a_run;  // means nothing with --info, so refused there
    Take take;
};

const Option* find_option(std::string_view name);

// A refused number says what the option wants, as a missing one does, and its range.
std::string whole_in_range(const std::string& name, const std::string& text, uint64_t low, uint64_t high, uint64_t& out) {
    const std::optional<uint64_t> value = whole(text);
    if (!value || *value < low || *value > high) {
        return name + " " + text + ": " + find_option(name)->wants + " from " + std::to_string(low) + " to " +
               std::to_string(high);
    }
    out = *value;
    return {};
}

std::string port_value(const std::string& name, const std::string& text, uint16_t& out) {
    const std::optional<uint64_t> value = whole(text);
    if (!value || *value > 0xFFFF) return name + " " + text + ": a port address from 0 to 0xFFFF, as 0x378 (0 for none)";
    out = static_cast<uint16_t>(*value);
    return {};
}

std::string take_sb(Line& line, const std::string& value) {
    const auto refuse = [&](const std::string& why) { return "--sb " + value + ": " + why; };
    const size_t c1 = value.find(','), c2 = c1 == std::string::npos ? c1 : value.find(',', c1 + 1);
    if (c2 == std::string::npos || value.find(',', c2 + 1) != std::string::npos) return refuse("PORT,IRQ,DMA, as 0x220,7,1");
    const std::optional<uint64_t> port = whole(value.substr(0, c1));
    const std::optional<uint64_t> irq = whole(value.substr(c1 + 1, c2 - c1 - 1));
    const std::optional<uint64_t> dma = whole(value.substr(c2 + 1));
    if (!port || *port > 0xFFFF) return refuse("the port is an address from 0 to 0xFFFF, as 0x220");
    if (!irq || *irq < 2 || *irq > 7) return refuse("the IRQ is a line of the first controller, 2 to 7");
    // The intro programs its own DMA channel and its menu does not ask for one: a card on
    // another channel would never be fed.
    if (!dma || *dma != kStartPlayerConfig.sb_dma) {
        return refuse("the intro uses DMA channel " + std::to_string(kStartPlayerConfig.sb_dma) + " and no other");
    }
    line.sb_given = true;
    line.o.machine.sb_port = static_cast<uint16_t>(*port);
    line.o.machine.sb_irq = static_cast<uint8_t>(*irq);
    line.o.machine.sb_dma = static_cast<uint8_t>(*dma);
    return {};
}

// An option's value as it is given, or a switch set.
template <std::optional<std::string> Options::*kField>
std::string text_into(Line& line, const std::string& value) {
    line.o.*kField = value;
    return {};
}
template <bool Options::*kField>
std::string set(Line& line, const std::string&) {
    line.o.*kField = true;
    return {};
}

// The table: every option once, in the order --help lists them.
const Option kOptions[] = {
    {"--device", "N", Group::playing, "answer the menu's device question: 1 to 8, as the menu numbers them",
     "a device number, 1 to 8", true,
     [](Line& line, const std::string& v) -> std::string {
         uint64_t device = 0;
         if (whole_in_range("--device", v, 1, 8, device).size()) return "--device " + v + ": the menu offers devices 1 to 8";
         line.device = std::string(1, static_cast<char>('0' + device));
         return {};
     }},
    {"--rate", "R", Group::playing,
     "answer its replay-rate question: the Hz figure (44100) or the key (C)\n"
     "(devices 3 and 6 are answered with the card where --sb puts it)",
     "a rate: the menu's Hz figure (44100) or its key (C)", true,
     [](Line& line, const std::string& v) -> std::string {
         line.rate = v;
         return {};
     }},
    {"--keys", "TEXT", Group::playing, "DOS standard input (\\xHH for any byte); default: the keyboard", "a text", true,
     [](Line& line, const std::string& v) -> std::string {
         line.o.keys = decode_keys(v);
         if (!line.o.keys) return "--keys " + v + ": a backslash starts \\\\ or \\xHH";
         return {};
     }},
    {"--once", nullptr, Group::playing, "end the show when the song has played once (as --loops 1)", nullptr, true,
     [](Line& line, const std::string&) -> std::string {
         line.once = true;
         line.o.passes = 1;
         return {};
     }},
    {"--loops", "N", Group::playing, "end the show when the song has played N times", "a number of passes", true,
     [](Line& line, const std::string& v) -> std::string {
         uint64_t passes = 0;
         if (std::string why = whole_in_range("--loops", v, 1, kMostPasses, passes); !why.empty()) {
             return why;
         }
         line.loops = true;
         line.o.passes = static_cast<unsigned>(passes);
         return {};
     }},
    {"--escape-after", "SECONDS", Group::playing, "hold Escape down from this simulated time on", "a number of seconds", true,
     [](Line& line, const std::string& v) -> std::string {
         const std::optional<double> s = seconds(v);
         if (!s || *s > kMostSeconds) {
             return "--escape-after " + v + ": seconds from 0 to " + std::to_string(static_cast<uint64_t>(kMostSeconds)) +
                    ", as 90 or 2.5";
         }
         line.o.machine.escape_at = pc::from_seconds(*s);
         return {};
     }},
    {"--start-order", "N", Group::playing, "start the song at order entry N (0, the first, by default)", "an order entry",
     false,
     [](Line& line, const std::string& v) -> std::string {
         uint64_t entry = 0;
         if (std::string why = whole_in_range("--start-order", v, 0, kOrderEntries - 1, entry); !why.empty()) {
             return why;
         }
         line.o.start_order = static_cast<uint16_t>(entry);
         return {};
     }},
    {"--info", nullptr, Group::playing, "print the module's facts and exit: its songs, what this player ignores", nullptr, false,
     set<&Options::info>},
    {"--json", nullptr, Group::playing, "with --info: the facts as one JSON object a line", nullptr, false, set<&Options::json>},
    {"--headless", nullptr, Group::playing,
     "no window, no sound, as fast as it can; it ends after one pass of the\n"
     "song unless --escape-after, --once or --loops says when",
     nullptr, false,
     set<&Options::headless>},

    {"--wav", "FILE", Group::recording, "the sound (16-bit, stereo); - streams it to standard output", "a file name", true,
     text_into<&Options::wav_file>},
    {"--audio", "FILE", Group::recording, "the sound in the format the name ends in: .wav, .flac, .ogg, .opus, .mp3",
     "a file name", true, text_into<&Options::audio_file>},
    {"--audio-rate", "HZ", Group::recording,
     "the frame rate of the sound, heard and recorded: 8000 to 192000\n"
     "(default 48000)",
     "a rate in Hz", true,
     [](Line& line, const std::string& v) -> std::string {
         uint64_t hz = 0;
         if (std::string why = whole_in_range("--audio-rate", v, pc::Recorder::kLowestRateHz, pc::Recorder::kHighestRateHz, hz);
             !why.empty()) {
             return why;
         }
         line.o.machine.audio_rate_hz = static_cast<uint32_t>(hz);
         return {};
     }},
    {"--analog", "on|off", Group::recording,
     "each device through its analog output stage (default on):\n"
     "  the speaker: its band, high-pass 120 Hz and low-pass 4.3 kHz,\n"
     "    each third order\n"
     "  the parallel-port DACs: low-pass 9 kHz, second order, and the\n"
     "    output capacitor's DC block (16 Hz)\n"
     "  the Sound Blaster Pro: low-pass 3.2 kHz, second order, switched\n"
     "    by mixer register 0x0E bit 5, and the DC block (16 Hz)\n"
     "off: the levels at the devices' pins, each frame their mean",
     "on or off", true,
     [](Line& line, const std::string& v) -> std::string {
         if (v != "on" && v != "off") return "--analog " + v + ": on or off";
         line.o.machine.analog = v == "on";
         return {};
     }},
    {"--trace", "FILE", Group::recording, "one line per pattern row the player reads (- for standard output)", "a file name",
     true,
     text_into<&Options::trace_file>},
    {"--report", "FILE", Group::recording, "the machine's final state as JSON (- for standard output)", "a file name", true,
     text_into<&Options::report_file>},
    {"--frames", "DIR", Group::recording, "what the monitor shows, as PNG files in DIR", "a directory", true,
     text_into<&Options::frames_dir>},
    {"--frame-every", "N", Group::recording, "every Nth vertical retrace (default 70: once a second)", "a number of retraces",
     true,
     [](Line& line, const std::string& v) -> std::string {
         uint64_t n = 0;
         if (std::string why = whole_in_range("--frame-every", v, 1, kMostRetraces, n); !why.empty()) {
             return why;
         }
         line.o.frame_every = static_cast<unsigned>(n);
         return {};
     }},

    {"--dos-dir", "DIR", Group::machine, "the DOS current directory (default: this directory)", "a directory", false,
     [](Line& line, const std::string& v) -> std::string {
         line.o.machine.dos_dir = v;
         return {};
     }},
    {"--no-vga", nullptr, Group::machine, "a video BIOS without the display combination service", nullptr, false,
     [](Line& line, const std::string&) -> std::string {
         line.o.machine.vga_bios = false;
         return {};
     }},
    {"--lpt1", "PORT", Group::machine, "parallel port addresses (default 0x378, 0x278; 0 = none)", "a port address (0 for none)",
     false, [](Line& line, const std::string& v) { return port_value("--lpt1", v, line.o.machine.lpt1); }},
    {"--lpt2", "PORT", Group::machine, nullptr, "a port address (0 for none)", false,
     [](Line& line, const std::string& v) { return port_value("--lpt2", v, line.o.machine.lpt2); }},
    {"--sb", "PORT,IRQ,DMA", Group::machine, "the Sound Blaster (default 0x220,7,1)", "PORT,IRQ,DMA, as 0x220,7,1", false, take_sb},
    {"--no-sb", nullptr, Group::machine, "no Sound Blaster", nullptr, false,
     [](Line& line, const std::string&) -> std::string {
         line.no_sb = true;
         line.o.machine.sound_blaster = false;
         return {};
     }},

    {"--help", nullptr, Group::other, "", nullptr, false,
     [](Line& line, const std::string&) -> std::string {
         line.help = true;
         return {};
     }},
    {"--version", nullptr, Group::other, nullptr, nullptr, false,
     [](Line& line, const std::string&) -> std::string {
         line.version = true;
         return {};
     }},
};
constexpr size_t kOptionCount = std::size(kOptions);

const Option* find_option(std::string_view name) {
    if (name == "-h") name = "--help";
    for (const Option& option : kOptions) {
        if (name == option.name) return &option;
    }
    return nullptr;
}

// ---- what the options mean together, and for the machine

// A device needs the hardware it drives: the menu's devices by what they use.
std::string device_hardware(char device, const pc::Config& machine) {
    const bool card = device == '0' + sound_blaster || device == '0' + sound_blaster_pro;
    const bool lpt1 = device == '0' + lpt1_dac || device == '0' + dual_lpt_dac || device == '0' + stereo_dac_lpt1;
    const bool lpt2 = device == '0' + lpt2_dac || device == '0' + dual_lpt_dac || device == '0' + stereo_dac_lpt2;
    const std::string d = std::string("--device ") + device;
    if (card && !machine.sound_blaster) return d + " plays through the Sound Blaster, which --no-sb removed";
    if (lpt1 && machine.lpt1 == 0) return d + " plays through LPT1, which --lpt1 0 removed";
    if (lpt2 && machine.lpt2 == 0) return d + " plays through LPT2, which --lpt2 0 removed";
    return {};
}

// A printer port is where its writes reach it: the machine described is put together and
// its bus asked who takes the writes of each port's data and control registers, so a port
// that another chip answers there (the timer at 0x40, the palette at 0x3C8) is refused
// rather than left silent. Reads are not asked: a card at 0x270 answers the reads of LPT2's
// control register at 0x27A, as the real one does, and the DAC works all the same.
std::string printer_ports(const pc::Config& config) {
    pc::Config bare = config;
    bare.stand_in.reset();
    bare.escape_at.reset();
    // Only the bus's decoding is asked: the analog stages, whose tables cost most of a
    // machine's making, would never hear a level.
    bare.analog = false;
    pc::Pc machine(bare);
    const std::pair<pc::Chip*, const char*> chips[] = {
        {&machine.pic(), "the interrupt controller"}, {&machine.pit(), "the timer"},
        {&machine.speaker(), "the speaker's port B"},  {&machine.vga(), "the VGA"},
        {&machine.dma(), "the DMA controller"},       {&machine.keyboard(), "the keyboard controller"},
        {&machine.sound_blaster(), "the Sound Blaster (--sb)"}, {&machine.lpt(0), "LPT1"}, {&machine.lpt(1), "LPT2"}};
    // Two printer ports on one port: the bus gives it to one of them, so each is asked about
    // the other itself, and the one moved from its default place is named first, as the one
    // the user gave.
    const bool lpt2_first = config.lpt1 == pc::Config{}.lpt1 && config.lpt2 != pc::Config{}.lpt2;
    for (const int i : lpt2_first ? std::array{1, 0} : std::array{0, 1}) {
        const pc::ParallelPort& lpt = machine.lpt(i);
        if (lpt.base == 0) continue;
        const pc::ParallelPort& other = machine.lpt(1 - i);
        for (const uint16_t port : {lpt.base, static_cast<uint16_t>(lpt.base + pc::ParallelPort::kControlOffset)}) {
            const pc::Chip* writer = other.decodes(port) ? &other : machine.bus().writer(port);
            if (writer == &lpt) continue;
            const char* who = "another chip";
            for (const auto& [chip, name] : chips) {
                if (chip == writer) who = name;
            }
            return "--lpt" + std::to_string(i + 1) + " " + hex(lpt.base) + ": " + who + " answers port " + hex(port) +
                   "; a parallel port needs its own, as at 0x378, 0x278 or 0x3BC";
        }
    }
    return {};
}

std::string check_together(Line& line) {
    Options& o = line.o;
    if (line.once && line.loops) return "--once is --loops 1: give one of them";
    if (o.json && !o.info) return "--json goes with --info: the facts as JSON";
    if (line.sb_given && line.no_sb) return "--sb places the Sound Blaster and --no-sb removes it: give one of them";
    if (line.device || line.rate) {
        // Each is checked alone first, so that a wrong one is named even when the other is missing.
        if (line.rate) {
            const MenuAnswers alone = menu_answers(line.device.value_or("1"), *line.rate, o.machine);
            if (!alone.keys && !line.device) return alone.error;
        }
        if (!line.device || !line.rate) return "--device and --rate answer the menu together: give both";
        if (o.keys) return "--device and --rate answer the menu themselves: leave out --keys";
        const MenuAnswers answers = menu_answers(*line.device, *line.rate, o.machine);
        if (!answers.keys) return answers.error;
        o.menu_keys = *answers.keys;
        if (std::string why = device_hardware((*line.device)[0], o.machine); !why.empty()) return why;
    }
    if (std::string why = printer_ports(o.machine); !why.empty()) return why;
    if (o.modules.size() > 1) {
        for (const std::optional<std::string>* output : {&o.wav_file, &o.audio_file, &o.trace_file, &o.report_file}) {
            if (*output == "-") return "with several modules each output names a directory, not - (standard output)";
        }
    }
    return {};
}

void append_help(std::string& text, const std::string& left, const char* help) {
    constexpr size_t kColumn = 24;
    text += "  " + left;
    if (!*help) return void(text += '\n');
    text += std::string(left.size() < kColumn ? kColumn - left.size() : 2, ' ');
    for (const char* c = help; *c; ++c) {
        text += *c;
        if (*c == '\n') text += std::string(kColumn + 2, ' ');
    }
    text += '\n';
}

}  // namespace

std::optional<std::string> decode_keys(const std::string& text) {
    std::string keys;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            keys += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '\\') {
            keys += '\\';
            ++i;
        } else if (i + 3 < text.size() && text[i + 1] == 'x') {
            uint8_t byte = 0;
            const char* digits = text.data() + i + 2;
            const auto [stop, error] = std::from_chars(digits, digits + 2, byte, 16);
            if (error != std::errc() || stop != digits + 2) return std::nullopt;
            keys += static_cast<char>(byte);
            i += 3;
        } else {
            return std::nullopt;
        }
    }
    return keys;
}

bool Options::output_on_standard_output() const {
    return wav_file == "-" || audio_file == "-" || trace_file == "-" || report_file == "-";
}

std::optional<unsigned> Options::passes_to_play() const {
    if (passes) return passes;
    if (headless && !machine.escape_at) return 1;
    return std::nullopt;
}

std::string usage() {
    std::string text = std::string("usage: zyk-intro [options] [MODULE...]\n"
                                   "The intro on a virtual PC. MODULE is the music the intro finds as ") +
                       kMusicFileName +
                       " in its DOS\n"
                       "directory (only read, never copied or changed); without it, the " +
                       kMusicFileName +
                       " there. With\n"
                       "several, the intro runs once for each, in order, with the same options, and each\n"
                       "output option names a directory where each module's files are named after it\n"
                       "(song.mod: song.wav, song.trace, song.json, the frames in song/; --audio 'DIR/*.flac'\n"
                       "gives song.flac).\n";
    const char* const headers[] = {"Playing:", "Recording:", "Machine:", nullptr};
    for (int group = 0; group < 4; ++group) {
        text += "\n";
        if (headers[group]) text += std::string(headers[group]) + "\n";
        for (size_t i = 0; i < kOptionCount; ++i) {
            const Option& option = kOptions[i];
            if (static_cast<int>(option.group) != group || !option.help) continue;
            std::string left = std::string(option.name) + (option.value ? std::string(" ") + option.value : "");
            for (size_t next = i + 1; next < kOptionCount && !kOptions[next].help; ++next) {
                left += std::string(", ") + kOptions[next].name + (kOptions[next].value ? std::string(" ") + kOptions[next].value : "");
            }
            append_help(text, left, option.help);
        }
        if (group == static_cast<int>(Group::playing)) {
            text += "  keys while it runs: Escape ends the show, Space pauses, + and - set the volume\n";
        }
    }
    text +=
        "\n"
        "A value may also be written --option=VALUE, the only way to give one that begins with --.\n"
        "Numbers are decimal (seconds may have a fraction), or hexadecimal after 0x. An option is\n"
        "given once. Nothing is created or replaced before the whole command line has been checked.\n"
        "\n"
        "exit status (with several modules, the highest of their runs'):\n"
        "  0    the intro ended through DOS after the show (or the window was closed)\n"
        "  1    the intro ended through DOS after its error message (no VGA, no usable music file)\n"
        "  2    the command line or an output path was refused; nothing was written\n"
        "  3    the keys ran out while the intro waited for one\n"
        "  4    an output could not be written (the message names it); what was written stays valid\n"
        "  5    the machine stopped on a fault\n"
        "  129, 130, 143  SIGHUP, Ctrl-C (SIGINT), SIGTERM: the run ended, its outputs valid\n"
        "\n"
        "Examples:\n"
        "  zyk-intro song.mod\n"
        "      the intro with your module, in a window (or in this terminal over SSH)\n"
        "  zyk-intro --headless --device 5 --rate C --wav song.wav song.mod\n"
        "      one pass of the song through two parallel-port DACs at 44100 Hz, as a WAV file\n";
    return text;
}

ParseResult parse_options(int argc, const char* const* argv) {
    Line line;
    bool seen[kOptionCount] = {};
    bool only_modules = false;  // after "--"
    const auto refuse = [](const std::string& why) { return ParseResult{std::nullopt, why}; };
    // --help is what a refusal points to: it is shown whatever else the line holds.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") break;
        if (arg == "--help" || arg == "-h") return ParseResult{std::nullopt, {}, true};
    }
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (only_modules || arg == "-" || !arg.starts_with("-")) {
            line.o.modules.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            only_modules = true;
            continue;
        }
        // --wav=NAME gives a value in the same argument; it is the only way to give one that
        // begins with "--", which as the next argument is taken for the option it looks like.
        std::optional<std::string> attached;
        if (const size_t equals = arg.find('='); arg.starts_with("--") && equals != std::string_view::npos) {
            attached = std::string(arg.substr(equals + 1));
            arg = arg.substr(0, equals);
        }
        const Option* option = find_option(arg);
        if (!option) return refuse("unknown option " + std::string(arg));
        const size_t index = static_cast<size_t>(option - kOptions);
        if (seen[index]) return refuse(std::string(option->name) + " is given twice; it is given once");
        seen[index] = true;
        std::string value;
        if (!option->value) {
            if (attached) return refuse(std::string(option->name) + " takes no value");
        } else if (attached) {
            value = *attached;
        } else if (i + 1 < argc && !std::string_view(argv[i + 1]).starts_with("--")) {
            value = argv[++i];
        } else {
            std::string why = std::string(option->name) + " needs " + option->wants;
            if (i + 1 < argc) {
                why += " (" + std::string(argv[i + 1]) + " is taken as an option; a value beginning with -- is written " +
                       option->name + "=" + argv[i + 1] + ")";
            }
            return refuse(why);
        }
        if (option->value && value.empty()) return refuse(std::string(option->name) + " needs " + option->wants);
        if (std::string why = option->take(line, value); !why.empty()) return refuse(why);
    }
    // After the whole line, so that a wrong one is refused with it too.
    if (line.version) return ParseResult{std::nullopt, {}, false, true};
    if (line.o.info) {
        for (size_t i = 0; i < kOptionCount; ++i) {
            if (seen[i] && kOptions[i].only_for_a_run) {
                return refuse(std::string("--info prints the module's facts and runs nothing: leave out ") + kOptions[i].name);
            }
        }
    }
    if (std::string why = check_together(line); !why.empty()) return refuse(why);
    return ParseResult{line.o, {}};
}

}  // namespace native
