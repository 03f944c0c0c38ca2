#include "platform/native/options.h"

#include "platform/native/menu_answers.h"
#include "src/module/format.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace native {

const char kVersion[] = "zyk-intro " ZYK_VERSION "\n";

const char kUsage[] =
    "usage: zyk-intro [options] [MODULE]\n"
    "The intro on a virtual PC. MODULE is the music the intro finds as dd-zyk.zyk in its DOS\n"
    "directory (only read, never copied or changed); without it, the dd-zyk.zyk there.\n"
    "\n"
    "Playing:\n"
    "  --device N              answer the menu's device question: 1 to 8, as the menu numbers them\n"
    "  --rate R                answer its replay-rate question: the Hz figure (44100) or the key (C)\n"
    "                          (devices 3 and 6 are answered with the card where --sb puts it)\n"
    "  --keys TEXT             DOS standard input (\\xHH for any byte); default: the keyboard\n"
    "  --once                  end the show when the song has played once\n"
    "  --escape-after SECONDS  hold Escape down from this simulated time on\n"
    "  --start-order N         start the song at order entry N (0, the first, by default)\n"
    "  --info                  print the module's facts and exit: its songs, what this player ignores\n"
    "  --json                  with --info: the facts as one JSON object a line\n"
    "  --headless              no window, no sound, as fast as it can\n"
    "  keys while it runs: Escape ends the show, Space pauses, + and - set the volume\n"
    "\n"
    "Recording:\n"
    "  --wav FILE              the sound (16-bit, stereo); - streams it to standard output\n"
    "  --audio FILE            the sound in the format the name ends in: .wav, .flac, .ogg, .opus, .mp3\n"
    "  --audio-rate HZ         the frame rate of the sound, heard and recorded: 8000 to 192000\n"
    "                          (default 48000)\n"
    "  --trace FILE            one line per pattern row the player reads (- for standard output)\n"
    "  --report FILE           the machine's final state as JSON (- for standard output)\n"
    "  --frames DIR            what the monitor shows, as PNG files in DIR\n"
    "  --frame-every N         every Nth vertical retrace (default 70: once a second)\n"
    "\n"
    "Machine:\n"
    "  --dos-dir DIR           the DOS current directory (default: this directory)\n"
    "  --no-vga                a video BIOS without the display combination service\n"
    "  --lpt1 PORT, --lpt2 PORT  parallel port addresses (default 0x378, 0x278; 0 = none)\n"
    "  --sb PORT,IRQ,DMA       the Sound Blaster (default 0x220,7,1)\n"
    "  --no-sb                 no Sound Blaster\n"
    "\n"
    "  --help, --version\n"
    "\n"
    "A value may also be written --option=VALUE, the only way to give one that begins with --.\n"
    "Nothing is created or replaced before the whole command line has been checked.\n"
    "\n"
    "exit status:\n"
    "  0    the intro ended through DOS after the show (or the window was closed)\n"
    "  1    the intro ended through DOS after its error message (no VGA, no usable music file)\n"
    "  2    the command line or an output path was refused; nothing was written\n"
    "  3    the keys ran out while the intro waited for one\n"
    "  4    an output could not be written (the message names it); what was written stays valid\n"
    "  5    the machine stopped on a fault\n"
    "  130  Ctrl-C\n"
    "\n"
    "Examples:\n"
    "  zyk-intro song.mod\n"
    "      the intro with your module, in a window (or in this terminal over SSH)\n"
    "  zyk-intro --headless --device 5 --rate C --once --wav song.wav song.mod\n"
    "      one pass of the song through two parallel-port DACs at 44100 Hz, as a WAV file\n";

namespace {

std::optional<unsigned long> number(std::string_view text, unsigned long max) {
    if (text.empty()) return std::nullopt;
    const std::string s(text);
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(s.c_str(), &end, 0);
    if (errno || *end || s[0] == '-' || value > max) return std::nullopt;
    return value;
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
            const auto byte = number("0x" + text.substr(i + 2, 2), 0xFF);
            if (!byte) return std::nullopt;
            keys += static_cast<char>(*byte);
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

ParseResult parse_options(int argc, const char* const* argv) {
    Options o;
    std::optional<std::string> device, rate;
    bool only_module = false;  // after "--"
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // --wav=NAME gives a value in the same argument; it is the only way to give one that
        // begins with "--", which as the next argument is taken for the option it looks like.
        std::optional<std::string> attached;
        if (const size_t equals = arg.find('='); arg.starts_with("--") && equals != std::string_view::npos) {
            attached = std::string(arg.substr(equals + 1));
            arg = arg.substr(0, equals);
        }
        std::string_view swallowed;  // the option that stood where a value was wanted
        const auto value = [&]() -> std::optional<std::string> {
            if (attached) return std::exchange(attached, std::nullopt);
            if (i + 1 >= argc) return std::nullopt;
            if (std::string_view(argv[i + 1]).starts_with("--")) {
                swallowed = argv[i + 1];
                return std::nullopt;
            }
            return std::string(argv[++i]);
        };
        const auto fail = [&](const std::string& why) {
            std::string error = why;
            if (!swallowed.empty()) {
                error += " (" + std::string(swallowed) + " is taken as an option; a value beginning with -- is written " +
                         std::string(arg) + "=" + std::string(swallowed) + ")";
            }
            return ParseResult{std::nullopt, error, false};
        };
        if (arg == "--help" || arg == "-h") return ParseResult{std::nullopt, {}, true};
        if (arg == "--version") return ParseResult{std::nullopt, {}, false, true};
        if (only_module || !arg.starts_with("-")) {
            if (o.module_file) return fail("one MODULE at most: " + *o.module_file + " and " + std::string(arg));
            o.module_file = std::string(arg);
            continue;
        }
        if (arg == "--") {
            only_module = true;
        } else if (arg == "--headless") {
            o.headless = true;
        } else if (arg == "--once") {
            o.once = true;
        } else if (arg == "--info") {
            o.info = true;
        } else if (arg == "--json") {
            o.json = true;
        } else if (arg == "--start-order") {
            const auto v = value();
            const auto entry = v ? number(*v, kOrderEntries - 1) : std::nullopt;
            if (!entry) return fail("--start-order needs an order entry, 0 to " + std::to_string(kOrderEntries - 1));
            o.start_order = static_cast<uint16_t>(*entry);
        } else if (arg == "--device" || arg == "--rate") {
            const auto v = value();
            if (!v || v->empty()) return fail(std::string(arg) + (arg == "--device" ? " needs a device number, 1 to 8" : " needs a rate"));
            (arg == "--device" ? device : rate) = v;
        } else if (arg == "--no-vga") {
            o.machine.vga_bios = false;
        } else if (arg == "--no-sb") {
            o.machine.sound_blaster = false;
        } else if (arg == "--keys") {
            const auto v = value();
            if (!v) return fail("--keys needs a text");
            o.keys = decode_keys(*v);
            if (!o.keys) return fail("--keys: a backslash must start \\\\ or \\xHH");
        } else if (arg == "--escape-after") {
            const auto v = value();
            char* end = nullptr;
            const double seconds = v ? std::strtod(v->c_str(), &end) : -1;
            if (!v || v->empty() || *end || !(seconds >= 0) || seconds > 1e6) return fail("--escape-after needs a number of seconds");
            o.machine.escape_at = pc::from_seconds(seconds);
        } else if (arg == "--frames") {
            const auto v = value();
            if (!v || v->empty()) return fail("--frames needs a directory");
            o.frames_dir = v;
        } else if (arg == "--frame-every") {
            const auto v = value();
            const auto n = v ? number(*v, 1'000'000) : std::nullopt;
            if (!n || *n == 0) return fail("--frame-every needs a whole number of retraces, 1 or more");
            o.frame_every = static_cast<unsigned>(*n);
        } else if (arg == "--wav") {
            const auto v = value();
            if (!v || v->empty()) return fail("--wav needs a file name");
            o.wav_file = v;
        } else if (arg == "--audio-rate") {
            const auto v = value();
            const auto hz = v ? number(*v, pc::Recorder::kHighestRateHz) : std::nullopt;
            if (!hz || *hz < pc::Recorder::kLowestRateHz) return fail("--audio-rate needs a rate in Hz, 8000 to 192000");
            o.machine.audio_rate_hz = static_cast<uint32_t>(*hz);
        } else if (arg == "--audio") {
            const auto v = value();
            if (!v || v->empty()) return fail("--audio needs a file name");
            o.audio_file = v;
        } else if (arg == "--report") {
            const auto v = value();
            if (!v || v->empty()) return fail("--report needs a file name");
            o.report_file = v;
        } else if (arg == "--trace") {
            const auto v = value();
            if (!v || v->empty()) return fail("--trace needs a file name");
            o.trace_file = v;
        } else if (arg == "--dos-dir") {
            const auto v = value();
            if (!v || v->empty()) return fail("--dos-dir needs a directory");
            o.machine.dos_dir = *v;
        } else if (arg == "--lpt1" || arg == "--lpt2") {
            const auto v = value();
            const auto port = v ? number(*v, 0xFFFF) : std::nullopt;
            if (!port) return fail(std::string(arg) + " needs a port number (0 for none)");
            (arg == "--lpt1" ? o.machine.lpt1 : o.machine.lpt2) = static_cast<uint16_t>(*port);
        } else if (arg == "--sb") {
            const auto v = value();
            if (!v) return fail("--sb needs PORT,IRQ,DMA");
            const size_t c1 = v->find(','), c2 = c1 == std::string::npos ? c1 : v->find(',', c1 + 1);
            if (c2 == std::string::npos) return fail("--sb needs PORT,IRQ,DMA, e.g. 0x220,7,1");
            const auto port = number(v->substr(0, c1), 0xFFFF);
            const auto irq = number(v->substr(c1 + 1, c2 - c1 - 1), 7);
            const auto dma = number(v->substr(c2 + 1), 3);
            if (!port || !irq || *irq < 2 || !dma) return fail("--sb: port 0..0xFFFF, IRQ 2..7 (the first controller's), DMA 0..3");
            o.machine.sound_blaster = true;
            o.machine.sb_port = static_cast<uint16_t>(*port);
            o.machine.sb_irq = static_cast<uint8_t>(*irq);
            o.machine.sb_dma = static_cast<uint8_t>(*dma);
        } else {
            return fail("unknown option " + std::string(arg));
        }
        if (attached) return fail(std::string(arg) + " takes no value");
    }
    if (o.json && !o.info) return ParseResult{std::nullopt, "--json goes with --info: the facts as JSON", false};
    if (device || rate) {
        if (!device || !rate) return ParseResult{std::nullopt, "--device and --rate answer the menu together: give both", false};
        if (o.keys) return ParseResult{std::nullopt, "--device and --rate answer the menu themselves: leave out --keys", false};
        const MenuAnswers answers = menu_answers(*device, *rate, o.machine);
        if (!answers.keys) return ParseResult{std::nullopt, answers.error, false};
        o.menu_keys = *answers.keys;
    }
    return ParseResult{o, {}, false};
}

}  // namespace native
