// zyk-intro: the intro on the virtual PC. The options configure the machine; the intro itself
// reads none. main checks the whole line, then plays each module in turn: open its outputs,
// wire the host, run, finish.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/native/audio_writer.h"
#include "platform/native/front_end.h"
#include "platform/native/host_observers.h"
#include "platform/native/module_facts.h"
#include "platform/native/options.h"
#include "platform/native/output_files.h"
#include "platform/native/player_watch.h"
#include "platform/native/png_writer.h"
#include "platform/native/terminal.h"
#include "platform/native/wav_writer.h"
#include "platform/pc/pc.h"
#include "platform/pc/report.h"
#include "src/engine/player.h"
#include "src/intro/intro.h"
#include "src/module/module.h"

namespace fs = std::filesystem;

namespace {

// The launcher's own ends; when the intro ends through DOS its return code is the exit status
// (0 after the show, 1 after one of its error messages), so these stay clear of those. A
// signal ends a run with 128 and its number, as a shell reports it.
constexpr int kExitUsage = 2;
constexpr int kExitKeysExhausted = 3;
constexpr int kExitOutputFailed = 4;
constexpr int kExitFault = 5;
constexpr int kExitSignalled = 128;

int refuse(const std::string& why) {
    std::fprintf(stderr, "zyk-intro: %s\n(zyk-intro --help lists the options)\n", why.c_str());
    return kExitUsage;
}

// ---- check the line

// --audio's format is its file name's: with several modules DIR/*.flac names the directory and
// the format, and DIR alone gives WAV files. The directory, and the extension its files get.
std::pair<fs::path, std::string> audio_directory(const std::string& given) {
    const fs::path named(given);
    const std::string name = named.filename().string();
    if (name.size() > 2 && name.starts_with("*.")) {
        return {named.parent_path(), name.substr(1)};
    }
    return {named, ".wav"};
}

// With several modules each output option names a directory, and each module's outputs in
// it are named after the module's file: song.mod gives song.wav, song.trace, song.json and
// the frames in song/.
std::vector<native::Options> runs_of(const native::Options& line) {
    std::vector<native::Options> runs;
    if (line.modules.size() < 2) {
        runs.push_back(line);
        if (!line.modules.empty()) runs.back().module_file = line.modules[0];
        return runs;
    }
    for (const std::string& module : line.modules) {
        native::Options run = line;
        run.module_file = module;
        const std::string stem = fs::path(module).stem().string();
        const auto in = [&](const std::optional<std::string>& dir, const char* extension) -> std::optional<std::string> {
            if (!dir) return std::nullopt;
            return (fs::path(*dir) / (stem + extension)).string();
        };
        run.wav_file = in(line.wav_file, ".wav");
        if (line.audio_file) {
            const auto [directory, extension] = audio_directory(*line.audio_file);
            run.audio_file = (directory / (stem + extension)).string();
        }
        run.trace_file = in(line.trace_file, ".trace");
        run.report_file = in(line.report_file, ".json");
        run.frames_dir = in(line.frames_dir, "");
        runs.push_back(std::move(run));
    }
    return runs;
}

std::vector<native::OutputTarget> output_targets(const native::Options& o) {
    std::vector<native::OutputTarget> targets;
    // The sound is written in place; the others as new files linked over their targets when complete.
    if (o.wav_file) targets.push_back({.option = "--wav", .path = *o.wav_file, .may_be_standard_output = true, .binary = true});
    if (o.audio_file) targets.push_back({.option = "--audio", .path = *o.audio_file, .may_be_standard_output = true, .binary = true});
    if (o.trace_file) {
        targets.push_back({.option = "--trace", .path = *o.trace_file, .may_be_standard_output = true, .renamed = true});
    }
    if (o.report_file) {
        targets.push_back({.option = "--report", .path = *o.report_file, .may_be_standard_output = true, .renamed = true});
    }
    if (o.frames_dir) {
        targets.push_back({.option = "--frames", .path = *o.frames_dir, .directory = true, .binary = true, .renamed = true,
                           .file_prefix = "frame-", .file_suffix = ".png"});
    }
    return targets;
}

// Why `module` cannot be the intro's music, or empty. The machine's DOS reads the file again
// each time the intro opens it, so it must be a file: a pipe or a device would give its bytes once.
std::string module_refusal(const std::string& module) {
    std::error_code ec;
    const fs::file_status status = fs::status(module, ec);
    if (!fs::exists(status)) return module + ": no such module file";
    if (fs::is_directory(status)) return module + ": a directory, not a module file";
    if (!fs::is_regular_file(status)) return module + ": not a regular file; a module is read from a file, not a pipe or device";
    if (std::FILE* probe = std::fopen(module.c_str(), "rb")) {
        std::fclose(probe);
        return {};
    }
    return module + ": " + native::system_reason(errno);
}

// With several modules an output option names the directory its files go in: one that is not
// there (or not a directory) is said so, rather than through the first module's file in it.
std::string output_directories(const native::Options& line) {
    if (line.modules.size() < 2) return {};
    std::error_code ec;
    // --audio may end in its files' format, as DIR/*.flac; the others name the directory alone.
    struct Given {
        const char* option;
        const std::optional<std::string>& value;
        bool may_name_format;
    };
    const Given given[] = {{"--wav", line.wav_file, false},
                           {"--audio", line.audio_file, true},
                           {"--trace", line.trace_file, false},
                           {"--report", line.report_file, false},
                           {"--frames", line.frames_dir, false}};
    for (const Given& g : given) {
        if (!g.value) continue;
        fs::path directory = g.may_name_format ? audio_directory(*g.value).first : fs::path(*g.value);
        if (directory.empty()) directory = ".";
        if (fs::is_directory(directory, ec)) continue;
        return std::string(g.option) + " " + *g.value + ": with several modules it names a directory, and " + directory.string() +
               (fs::exists(directory, ec) ? " is not one" : " is not there");
    }
    return {};
}

// Everything every run needs, checked before anything is made: a refused line replaces nothing.
std::string check_runs(std::vector<native::Options>& runs) {
    const native::Options& line = runs.front();
    std::error_code ec;
    if (!fs::is_directory(line.machine.dos_dir, ec)) return "--dos-dir " + line.machine.dos_dir + ": no such directory";
    // The music file the intro opens in its DOS current directory, which no output may replace.
    std::vector<native::InputFile> inputs = {{line.machine.dos_dir, kMusicFileName}};
    std::vector<native::OutputTarget> targets;
    std::set<std::string> stems;
    for (native::Options& run : runs) {
        if (run.module_file) {
            // Opened for reading only, by the machine's DOS, each time the intro opens its music.
            const std::string& module = *run.module_file;
            if (std::string why = module_refusal(module); !why.empty()) return why;
            if (runs.size() > 1 && !stems.insert(fs::path(module).stem().string()).second) {
                return module + ": another module of the same name before it would get the same outputs";
            }
            run.machine.stand_in = pc::Config::StandIn{kMusicFileName, module};
            const fs::path path(module);
            inputs.push_back({path.has_parent_path() ? path.parent_path().string() : ".", path.filename().string()});
        }
        if (std::string why = native::check_start_order(run); !why.empty()) return why;
        if (run.info) continue;
        if (run.audio_file) {
            if (std::string why = native::AudioWriter::check("--audio", *run.audio_file, run.machine.audio_rate_hz); !why.empty()) {
                return why;
            }
        }
        const std::vector<native::OutputTarget> own = output_targets(run);
        targets.insert(targets.end(), own.begin(), own.end());
    }
    return native::check_outputs(targets, inputs);
}

// ---- open the outputs

// One run's files. The first output that fails is noted; the run stops at the next host
// poll, never inside the recorder or an interrupt, and every other output is still finished.
struct Outputs {
    explicit Outputs(const native::Options& options) : o(options) {}

    void note(const std::string& why) {
        if (failure.empty()) failure = why;
    }
    // False when one could not be opened: `failure` says which and why.
    bool open() {
        if (o.trace_file && !trace.open("--trace", *o.trace_file)) note(trace.error());
        if (o.report_file && !report.open("--report", *o.report_file)) note(report.error());
        if (o.frames_dir && !frames.open("--frames", *o.frames_dir)) note(frames.error());
        // Last, as they are the ones that replace their files at once.
        if (failure.empty() && o.wav_file && !wav.open("--wav", *o.wav_file, o.machine.audio_rate_hz)) note(wav.error());
        if (failure.empty() && o.audio_file && !audio.open("--audio", *o.audio_file, o.machine.audio_rate_hz)) note(audio.error());
        return failure.empty();
    }
    // An output another run is writing is refused, as a clash of two outputs is.
    bool busy() const { return trace.busy() || report.busy() || frames.busy() || wav.busy() || audio.busy(); }
    void frame(const pc::Pc& machine, const std::string& name) {
        std::string why;
        if (!native::write_png("--frames", (fs::path(*o.frames_dir) / name).string(), machine.render(), why)) note(why);
    }
    void sound(const int16_t* frames, size_t count) {
        if (wav_frames >= wav_frames_kept) return;
        const size_t kept = static_cast<size_t>(std::min<uint64_t>(count, wav_frames_kept - wav_frames));
        wav_frames += count;
        if (failure.empty() && o.wav_file && !wav.write(frames, kept)) note(wav.error());
        if (failure.empty() && o.audio_file && !audio.write(frames, kept)) note(audio.error());
    }
    // Every output complete and under its name; false when one could not be.
    bool close(pc::Pc& machine, const pc::Stop& stop, const pc::PlayerCounts& counts) {
        if (o.frames_dir) frame(machine, "frame-last.png");
        if (o.wav_file && !wav.close()) note(wav.error());
        if (o.audio_file && !audio.close()) note(audio.error());
        if (o.trace_file && !trace.commit()) note(trace.error());
        if (o.report_file && (!report.write(pc::report_json(machine, stop, counts)) || !report.commit())) note(report.error());
        return failure.empty();
    }

    const native::Options& o;
    std::string failure;
    native::OutputFile trace, report;
    native::OutputDirectory frames;
    native::WavWriter wav;
    native::AudioWriter audio;
    uint64_t wav_frames = 0;
    uint64_t wav_frames_kept = UINT64_MAX;  // the show's end, when the song's passes end it
};

// ---- wire the host

void wire(pc::Pc& machine, native::FrontEnd& front_end, native::PlayerWatch& player, Outputs& outputs,
          native::HostObservers& observers) {
    const native::Options& o = outputs.o;
    // Only the trace, the end after some passes and a status line follow the song row by row.
    // The report's counts come without it.
    const std::optional<unsigned> passes = o.passes_to_play();
    if (o.trace_file || passes || front_end.shows_status()) {
        machine.watch_count(native::PlayerWatch::row_count(), [&] {
            player.served();
            if (!outputs.trace.error().empty()) outputs.note(outputs.trace.error());
        });
    }
    // The outputs first, then the front end: what is recorded never waits for the screen.
    observers.polls.push_back([&] {
        if (!outputs.failure.empty()) throw pc::Stop{pc::StopReason::output_failed, outputs.failure};
    });
    if (o.frames_dir) {
        observers.retraces.push_back([&, every = o.frame_every](uint64_t retrace) {
            if (retrace % every != 0 || !outputs.failure.empty()) return;
            char name[32];
            std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(retrace));
            outputs.frame(machine, name);
        });
    }
    if (o.wav_file || o.audio_file) observers.sound.push_back([&](const int16_t* frames, size_t count) { outputs.sound(frames, count); });
    // The end after some passes: Escape goes down as the next pass begins and stays down, so
    // the intro ends the show its own way; the WAV and the trace keep the passes played, not
    // the fade-out.
    if (passes) {
        player.passes_to_play = *passes;
        player.passes_ended = [&] {
            machine.keyboard().schedule(machine.now(), pc::Keyboard::kEscapeMake);
            outputs.wav_frames_kept =
                static_cast<uint64_t>(static_cast<unsigned __int128>(machine.now()) * machine.recorder().rate_hz() / pc::kSecond);
        };
        front_end.expected_end = [&]() -> std::optional<pc::Time> {
            const std::optional<uint64_t> end = player.foreseen_end();
            if (!end) return std::nullopt;
            const uint64_t samples_out = player.counts().samples_out;
            const uint64_t samples_left = *end > samples_out ? *end - samples_out : 0;
            return machine.now() + samples_left * machine.pit().divisor(0) * pc::kPitClock;
        };
    }
    front_end.attach(observers, player);
    observers.install(machine);
}

// ---- finish

const char* signal_name(int signal) {
    switch (signal) {
    case SIGHUP:
        return "SIGHUP";
    case SIGTERM:
        return "SIGTERM";
    default:
        return "SIGINT";
    }
}

int exit_status(const pc::Stop& stop) {
    switch (stop.reason) {
    case pc::StopReason::dos_terminate:
        return stop.return_code;
    case pc::StopReason::power_off:
        return 0;
    case pc::StopReason::keys_exhausted:
        std::fprintf(stderr, "zyk-intro: %s (--keys, or standard input, ended)\n", stop.message.c_str());
        return kExitKeysExhausted;
    case pc::StopReason::interrupted: {
        // A terminal in raw mode sends Ctrl-C as a byte, not as SIGINT.
        const int signal = native::caught_signal() ? native::caught_signal() : SIGINT;
        std::fprintf(stderr, "zyk-intro: interrupted by %s\n", signal_name(signal));
        return kExitSignalled + signal;
    }
    case pc::StopReason::output_failed:  // said where the outputs were closed: the failure names the output
        return kExitOutputFailed;
    case pc::StopReason::fault:
        break;
    }
    std::fprintf(stderr, "zyk-intro: the machine stopped: %s\n", stop.message.c_str());
    return kExitFault;
}

// One module, start to end; its exit status.
int play(const native::Options& o, pc::StopReason& reason) {
    Outputs outputs(o);
    if (!outputs.open()) {
        std::fprintf(stderr, "zyk-intro: %s\n", outputs.failure.c_str());
        return outputs.busy() ? kExitUsage : kExitOutputFailed;
    }
    pc::Pc machine(o.machine);
    // Each module's run starts from the state of a fresh program, not the run before it.
    reset_intro_state();
    player::set_start_order(o.start_order);
    native::FrontEnd front_end(machine, o);
    native::PlayerWatch player(machine, o.trace_file ? &outputs.trace : nullptr);
    native::HostObservers observers;
    wire(machine, front_end, player, outputs, observers);

    const pc::Stop stop = machine.run(run_intro);
    front_end.finish(stop);
    reason = stop.reason;

    if (!outputs.close(machine, stop, player.counts())) {
        std::fprintf(stderr, "zyk-intro: %s\n", outputs.failure.c_str());
        return kExitOutputFailed;
    }
    return exit_status(stop);
}

}  // namespace

int main(int argc, char** argv) {
    // From the start, so that a signal while the outputs are opened also ends the run its way.
    native::catch_ending_signals();
    const native::ParseResult parsed = native::parse_options(argc, argv);
    if (parsed.help) {
        std::fputs(native::usage().c_str(), stdout);
        return 0;
    }
    if (parsed.version) {
        std::fputs(native::kVersion, stdout);
        return 0;
    }
    if (!parsed.options) return refuse(parsed.error);
    if (const std::string why = output_directories(*parsed.options); !why.empty()) return refuse(why);
    std::vector<native::Options> runs = runs_of(*parsed.options);
    if (const std::string why = check_runs(runs); !why.empty()) return refuse(why);

    int status = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
        const native::Options& run = runs[i];
        if (run.info) {
            // Text facts apart by a blank line; JSON stays one object a line.
            if (i > 0 && !run.json) std::fputc('\n', stdout);
            status = std::max(status, native::print_module_facts(run, stdout));
            continue;
        }
        // A reader at the other end of the pipe that stops early is a write error like any
        // other: the run ends with its message, and the other outputs are finished.
        if (run.output_on_standard_output()) std::signal(SIGPIPE, SIG_IGN);
        pc::StopReason reason = pc::StopReason::dos_terminate;
        status = std::max(status, play(run, reason));
        // A signal, Ctrl-C or the window's close button is meant for the whole call.
        if (reason == pc::StopReason::interrupted || reason == pc::StopReason::power_off || native::caught_signal()) break;
    }
    native::FrontEnd::close_kept_window();
    return status;
}
