/*
 * Runs DOS programs in DOSBox on a virtual display of its own and turns what they leave behind
 * into values that tests can compare. Session::start lays out a temporary directory holding the C:
 * drive, the captures and a configuration whose autoexec section does the whole run. While DOSBox
 * lives, the test sends keys and takes screenshots through X tools; the text results are files on
 * that drive, complete once wait_for_exit has succeeded. The parsers return nullopt for input they
 * cannot use, and band_spectrum reduces a recording to power per frequency band.
 */
#include "tests/dos/dosbox.h"

#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <fstream>
#include <sstream>
#include <thread>

namespace dos {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A file that cannot be opened reads as an empty string, so a missing result looks like an empty
// one. Binary mode keeps DOS carriage returns, which the exit messages are compared with and
// parse_check strips.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The name is pasted unquoted into a shell command, so it must be a plain program name.
bool on_path(const std::string& program) {
    return test::run({"sh", "-c", "command -v " + program}, 10s).exit_code == 0;
}

// The order of the autoexec lines is the test itself: CHECK.EXE records the machine on both sides
// of the intro, and the final exit ends DOSBox, which is what wait_for_exit waits for. Mounting a
// host directory as C: lets the host read the redirected output as ordinary files.
std::string configuration(const RunSettings& s, const fs::path& drive, const fs::path& captures) {
    std::ostringstream c;
    c << "[sdl]\noutput=surface\n"
      << "[dosbox]\nmachine=" << s.machine << "\nmemsize=4\ncaptures=" << captures.string() << "\n"
      << "[cpu]\ncore=normal\ncputype=386\ncycles=fixed " << s.cycles << "\n"
      << "[mixer]\nrate=48000\n"
      << "[speaker]\npcspeaker=true\ndisney=true\n"
      << "[autoexec]\nmount c " << drive.string() << "\nc:\n"
      << "CHECK.EXE > BEFORE.TXT\n"
      << "ZYKINTRO.EXE < KEYS.TXT" << (s.capture_output ? " > OUT.TXT" : "") << "\n"
      // DOSBox's shell opens a redirection even when the IF is false: RC.TXT is made either
      // way, and holds "1" only after a return code of 1 or more.
      << "IF ERRORLEVEL 1 ECHO 1> RC.TXT\n"
      << "CHECK.EXE > AFTER.TXT\n"
      << "exit\n";
    return c.str();
}

}  // namespace

// Returns null with the reason in `why` when DOSBox cannot be run here, which the tests turn into
// a skip. A failed copy of the programs or the module throws instead.
std::unique_ptr<Session> Session::start(const RunSettings& settings, std::string& why) {
    for (const char* program : {"Xvfb", "dosbox", "xdotool", "import"}) {
        if (!on_path(program)) {
            why = std::string(program) + " is not installed (scripts/deps installs it)";
            return nullptr;
        }
    }
    std::unique_ptr<Session> session(new Session);
    Session& s = *session;
    // mkdtemp overwrites the X's in place, so the pattern has to be a modifiable string;
    // afterwards it holds the real directory name.
    std::string pattern = (fs::temp_directory_path() / "zyk-dosbox-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        why = "no temporary directory";
        return nullptr;
    }
    // From here on the destructor removes the directory, on the early returns below too.
    s.dir_ = pattern;
    const fs::path drive = s.dir_ / "c", captures = s.dir_ / "capture";
    fs::create_directories(drive);
    fs::create_directories(captures);  // DOSBox captures only into a directory that exists
    fs::copy_file(fs::path(ZYK_DOS_DIR) / "ZYKINTRO.EXE", drive / "ZYKINTRO.EXE");
    fs::copy_file(fs::path(ZYK_DOS_DIR) / "CHECK.EXE", drive / "CHECK.EXE");
    if (settings.with_module) fs::copy_file(fs::path(ZYK_DOS_DIR) / "dd-zyk.zyk", drive / "DD-ZYK.ZYK");
    write_file(drive / "KEYS.TXT", settings.keys);
    write_file(s.dir_ / "dosbox.conf", configuration(settings, drive, captures));

    // Now and then DOSBox cannot open its window on a display that Xvfb has just announced
    // (seen here while other programs start and end their own Xvfb): SDL says "Can't init
    // SDL" and DOSBox ends at once, with status 0, having run nothing; or no window appears.
    // Either way a new display and a new DOSBox are tried. With only X11 to draw on, a DOSBox
    // that ends having run the programs (BEFORE.TXT is there) did open its window, however
    // briefly.
    constexpr int kAttempts = 4;
    std::string failed;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // DOSBox is let go before the display it draws on. The window id must be cleared as well,
        // since wait_for_window takes a non-empty one as already found and would succeed without
        // searching.
        s.dosbox_.reset();
        s.xvfb_.reset();
        s.window_.clear();
        s.display_ = test::start_virtual_display(s.xvfb_, "800x600x24", (s.dir_ / "xvfb.log").string());
        if (s.display_.empty()) {
            why = "Xvfb cannot start here: " + read_file(s.dir_ / "xvfb.log");
            return nullptr;
        }
        // SDL's dummy sound driver: DOSBox mixes and captures all the same, with no sound device.
        // X11 alone for the picture: where it fails, SDL would otherwise draw the screen as
        // coloured letters on standard output and DOSBox run without a window.
        s.dosbox_ = std::make_unique<test::Child>(
            std::vector<std::string>{"dosbox", "-conf", (s.dir_ / "dosbox.conf").string()},
            std::map<std::string, std::string>{
                {"DISPLAY", s.display_}, {"SDL_AUDIODRIVER", "dummy"}, {"SDL_VIDEODRIVER", "x11"}},
            (s.dir_ / "dosbox.out").string(), (s.dir_ / "dosbox.err").string());
        // The wait also ends as soon as DOSBox does, so a failed start need not cost the full 20
        // seconds. BEFORE.TXT cannot be left from an earlier attempt, because that attempt would
        // have returned here.
        if (s.wait_for_window(20s) || fs::exists(drive / "BEFORE.TXT")) return session;
        failed = s.log().find("Can't init SDL") != std::string::npos ? "SDL could not open the display"
                 : s.dosbox_->running()                               ? "no window appeared within 20 s"
                                                                      : "DOSBox ended without a window";
    }
    why = "DOSBox could not open its window on a virtual display in " + std::to_string(kAttempts) + " attempts (" +
          failed + "): " + s.log();
    return nullptr;
}

// Both processes are let go before their directory is deleted. The error_code overload keeps a
// failed removal from throwing out of the destructor. ZYK_KEEP_DOSBOX set to any value, even an
// empty one, keeps the files for inspection.
Session::~Session() {
    dosbox_.reset();
    xvfb_.reset();
    if (!dir_.empty() && getenv("ZYK_KEEP_DOSBOX") == nullptr) {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
}

test::Output Session::x(const std::vector<std::string>& argv) const { return test::run(argv, 20s, {{"DISPLAY", display_}}); }

// Polls until the window exists, the limit passes or DOSBox ends, and keeps the id for screenshot
// and later calls. The limit is tested only between searches, so a slow search can overrun it.
bool Session::wait_for_window(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (window_.empty() && std::chrono::steady_clock::now() < deadline && dosbox_->running()) {
        const test::Output found = x({"xdotool", "search", "--name", "DOSBox"});
        if (found.exit_code == 0 && !found.out.empty()) {
            // xdotool prints one id per line and the first is taken: "123\n456\n" gives "123".
            window_ = found.out.substr(0, found.out.find('\n'));
        } else {
            std::this_thread::sleep_for(100ms);
        }
    }
    if (window_.empty()) return false;
    // No window manager: keys go to the window under the pointer.
    x({"xdotool", "mousemove", "--window", window_, "20", "20"});
    return true;
}

// Needs the id found by wait_for_window. A failed grab yields no valid PPM and so nullopt, which
// lets a caller simply try again.
std::optional<Image> Session::screenshot() {
    return parse_ppm(x({"import", "-window", window_, "-depth", "8", "ppm:-"}).out);
}

// The same key starts and ends DOSBox's sound recording, so calls come in pairs, the second before
// DOSBox exits.
void Session::toggle_capture() { x({"xdotool", "key", "ctrl+F6"}); }

void Session::press_escape() { hold_escape(300ms); }

// Blocks the caller while the key is down; X repeats a held key until the keyup.
void Session::hold_escape(std::chrono::milliseconds held) {
    x({"xdotool", "keydown", "Escape"});
    std::this_thread::sleep_for(held);
    x({"xdotool", "keyup", "Escape"});
}

// False means the time ran out. DOSBox's own exit status is dropped; the intro's result comes from
// return_code.
bool Session::wait_for_exit(std::chrono::seconds limit) { return dosbox_->wait(limit).has_value(); }

std::string Session::before() const { return read_file(dir_ / "c" / "BEFORE.TXT"); }
std::string Session::after() const { return read_file(dir_ / "c" / "AFTER.TXT"); }
std::string Session::intro_output() const { return read_file(dir_ / "c" / "OUT.TXT"); }

// ERRORLEVEL 1 is true for 1 and above, so an intro that returned 3 also reads as 1. Without
// RC.TXT the batch never got past the intro, and there is no code to report.
std::optional<int> Session::return_code() const {
    if (!fs::exists(dir_ / "c" / "RC.TXT")) return std::nullopt;
    return read_file(dir_ / "c" / "RC.TXT").starts_with("1") ? 1 : 0;
}
std::string Session::log() const { return read_file(dir_ / "dosbox.out") + read_file(dir_ / "dosbox.err"); }

// Takes the first WAV the directory yields, in no set order, so a session should record only once.
std::optional<Sound> Session::captured_sound() const {
    for (const auto& entry : fs::directory_iterator(dir_ / "capture")) {
        if (entry.path().extension() == ".wav") return read_wav(entry.path());
    }
    return std::nullopt;
}

// Reads "key value" lines split at the first space, so a value may itself contain spaces. Unknown
// keys and lines without a space are passed over.
std::optional<CheckReport> parse_check(const std::string& text) {
    CheckReport r;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // getline removes only the line feed; with the carriage return left on, a mask of "00"
        // would not equal "00".
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto space = line.find(' ');
        if (space == std::string::npos) continue;
        const std::string key = line.substr(0, space), value = line.substr(space + 1);
        if (key == "vector8") r.vector8 = value;
        else if (key == "mask") r.mask = value;
        else if (key == "timer-in-service") r.timer_in_service = value;
        else if (key == "largest-free") r.largest_free = value;
        else if (key == "keys") r.keys = value;
        else if (key == "run") r.run = value;
    }
    // Only these three are required; the other fields may come back empty, for the caller's
    // comparisons to catch.
    if (r.vector8.empty() || r.mask.empty() || r.largest_free.empty()) return std::nullopt;
    return r;
}

// 16-bit PCM, one or two channels, as DOSBox writes it.
std::optional<Sound> read_wav(const fs::path& path) {
    const std::string bytes = read_file(path);
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return std::nullopt;
    // The casts to uint8_t stop bytes of 0x80 and above from being sign-extended. The rate bytes
    // 80 BB 00 00 thus give 0xBB80, or 48000.
    auto u16 = [&](size_t at) { return static_cast<uint16_t>(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8); };
    auto u32 = [&](size_t at) { return static_cast<uint32_t>(u16(at) | uint32_t{u16(at + 2)} << 16); };
    size_t at = 12;
    uint16_t channels = 0, bits = 0;
    uint32_t rate = 0;
    while (at + 8 <= bytes.size()) {
        const std::string id = bytes.substr(at, 4);
        const uint32_t size = u32(at + 4);
        if (id == "fmt ") {
            // Offsets count from the chunk's id, so its 8-byte header is included: the channel
            // count, at byte 2 of the body, is at 10.
            channels = u16(at + 10);
            rate = u32(at + 12);
            bits = u16(at + 22);
        } else if (id == "data") {
            // A data chunk that comes before the format chunk also ends here, as bits is still 0.
            if (bits != 16 || channels == 0) return std::nullopt;
            Sound sound;
            sound.rate_hz = static_cast<int>(rate);
            // The size field may claim more than the file holds, so the end is held to the bytes
            // really read; the loop then drops an incomplete last frame.
            const size_t end = std::min<size_t>(bytes.size(), at + 8 + size);
            for (size_t p = at + 8; p + 2 * channels <= end; p += 2 * channels) {
                float sum = 0;
                // The cast to int16_t restores the sign, giving -1 up to just under 1. Channels
                // are averaged: 16384 and 0 become 0.5 and 0, then 0.25.
                for (uint16_t c = 0; c < channels; ++c) sum += static_cast<int16_t>(u16(p + 2 * c)) / 32768.0f;
                sound.mono.push_back(sum / channels);
            }
            return sound;
        }
        // RIFF chunks are padded to an even length: a body of 5 bytes advances by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return std::nullopt;
}

std::optional<Image> parse_ppm(const std::string& bytes) {
    std::istringstream in(bytes);
    std::string magic;
    int width = 0, height = 0, max = 0;
    in >> magic >> width >> height >> max;
    if (magic != "P6" || width <= 0 || height <= 0 || max != 255) return std::nullopt;
    // Exactly one whitespace byte separates the header from the pixels. Skipping whitespace with
    // >> would also swallow first pixels whose values happen to be 10 or 32.
    in.get();
    Image image;
    image.width = width;
    image.height = height;
    image.rgb.resize(static_cast<size_t>(width) * height * 3);
    in.read(reinterpret_cast<char*>(image.rgb.data()), static_cast<std::streamsize>(image.rgb.size()));
    if (!in) return std::nullopt;
    return image;
}

namespace {
// Transforms in place; the size must be a power of two, as both the reordering and the doubling of
// len rely on it.
void fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        // Adds one to j with its bits reversed, carrying downwards: for n = 8, j goes 4, 2, 6, 1.
        // Swapping only when i < j exchanges each pair once instead of undoing it.
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    // Joins transforms of half the length into ones of length len; wk runs through the powers of
    // w, so it must restart at 1 for each block.
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2 * M_PI / static_cast<double>(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> wk = 1;
            for (size_t k = 0; k < len / 2; ++k) {
                const auto u = a[i + k], v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                wk *= w;
            }
        }
    }
}
}  // namespace

// Sums power over windows that overlap by half, without dividing by their number, so compare
// spectra of equal length or by shape alone. At 48000 Hz the bins lie about 5.86 Hz apart, three
// or four to a 20 Hz band. A stretch shorter than one window gives all zeros.
std::vector<double> band_spectrum(const Sound& sound, double from_s, double seconds, double band_hz, double top_hz) {
    constexpr size_t kWindow = 8192;
    std::vector<double> bands(static_cast<size_t>(top_hz / band_hz), 0.0);
    const size_t first = static_cast<size_t>(from_s * sound.rate_hz);
    const size_t last = std::min(sound.mono.size(), first + static_cast<size_t>(seconds * sound.rate_hz));
    for (size_t start = first; start + kWindow <= last; start += kWindow / 2) {
        std::vector<std::complex<double>> a(kWindow);
        for (size_t i = 0; i < kWindow; ++i) {
            // A Hann window, 0 at the edges and 1 at i = 4096, keeps the cut ends from smearing a
            // tone over other bands. Half-overlapped windows add up to 1, so samples between the
            // first and last half window count evenly.
            a[i] = sound.mono[start + i] * (0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / kWindow));
        }
        fft(a);
        // Bin 0, the constant offset, is left out, and the upper half only mirrors the lower for
        // real samples.
        for (size_t k = 1; k < kWindow / 2; ++k) {
            const double hz = static_cast<double>(k) * sound.rate_hz / kWindow;
            // At 48000 Hz bin 3 is 17.6 Hz and falls in band 0, bin 4 is 23.4 Hz and falls in band
            // 1; bins past the top band are dropped.
            const size_t band = static_cast<size_t>(hz / band_hz);
            if (band < bands.size()) bands[band] += std::norm(a[k]);
        }
    }
    return bands;
}

}  // namespace dos
