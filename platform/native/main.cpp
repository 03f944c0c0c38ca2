// zyk-intro: the intro on the virtual PC. The options configure the machine; the intro itself
// reads none.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/native/audio_writer.h"
#include "platform/native/front_end.h"
#include "platform/native/module_facts.h"
#include "platform/native/options.h"
#include "platform/native/output_files.h"
#include "platform/native/player_watch.h"
#include "platform/native/png_writer.h"
#include "platform/native/wav_writer.h"
#include "platform/pc/pc.h"
#include "platform/pc/report.h"
#include "src/engine/player.h"
#include "src/intro/intro.h"
#include "src/module/module.h"

namespace fs = std::filesystem;

namespace {

// The launcher's own ends; when the intro ends through DOS its return code is the exit status
// (0 after the show, 1 after one of its error messages), so these stay clear of those.
constexpr int kExitUsage = 2;
constexpr int kExitKeysExhausted = 3;
constexpr int kExitOutputFailed = 4;
constexpr int kExitFault = 5;
constexpr int kExitInterrupted = 130;

int refuse(const std::string& why) {
    std::fprintf(stderr, "zyk-intro: %s\n(zyk-intro --help lists the options)\n", why.c_str());
    return kExitUsage;
}

std::vector<native::OutputTarget> output_targets(const native::Options& o) {
    std::vector<native::OutputTarget> targets;
    // The WAV is written in place; the others under a temporary name, renamed when complete.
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

std::string frame_path(const std::string& dir, const std::string& name) { return (fs::path(dir) / name).string(); }

// The first output that failed; the run stops at the next host poll, never inside the
// recorder or an interrupt, and every other output is still finished.
struct OutputFailure {
    std::string message;
    void note(const std::string& why) {
        if (message.empty()) message = why;
    }
};

}  // namespace

int main(int argc, char** argv) {
    const native::ParseResult parsed = native::parse_options(argc, argv);
    if (parsed.help) {
        std::fputs(native::kUsage, stdout);
        return 0;
    }
    if (parsed.version) {
        std::fputs(native::kVersion, stdout);
        return 0;
    }
    if (!parsed.options) return refuse(parsed.error);
    native::Options options = *parsed.options;

    std::error_code ec;
    if (!fs::is_directory(options.machine.dos_dir, ec)) {
        return refuse("--dos-dir " + options.machine.dos_dir + ": no such directory");
    }
    // The music file the intro opens in its DOS current directory, which no output may replace.
    std::vector<native::InputFile> inputs = {{options.machine.dos_dir, kMusicFileName}};
    if (options.module_file) {
        // Opened for reading only, by the machine's DOS, each time the intro opens its music.
        const std::string& module = *options.module_file;
        if (!fs::is_regular_file(module, ec)) return refuse(module + ": no such module file");
        if (std::FILE* probe = std::fopen(module.c_str(), "rb")) {
            std::fclose(probe);
        } else {
            return refuse(module + ": " + native::system_reason(errno));
        }
        options.machine.stand_in = pc::Config::StandIn{kMusicFileName, module};
        const fs::path path(module);
        inputs.push_back({path.has_parent_path() ? path.parent_path().string() : ".", path.filename().string()});
    }
    if (options.info) return native::print_module_facts(options, stdout);
    if (const std::string why = native::check_start_order(options); !why.empty()) return refuse(why);
    // Everything is checked before anything is made: a refused command line replaces nothing.
    if (const std::string why = native::check_outputs(output_targets(options), inputs); !why.empty()) {
        return refuse(why);
    }
    if (options.audio_file) {
        if (const std::string why = native::AudioWriter::check("--audio", *options.audio_file, options.machine.audio_rate_hz); !why.empty()) return refuse(why);
    }
    // A reader at the other end of the pipe that stops early is a write error like any other:
    // the run ends with its message, and the other outputs are finished.
    if (options.output_on_standard_output()) std::signal(SIGPIPE, SIG_IGN);
    OutputFailure failure;
    native::OutputFile trace, report;
    native::OutputDirectory frames;
    if (options.trace_file && !trace.open("--trace", *options.trace_file)) failure.note(trace.error());
    if (options.report_file && !report.open("--report", *options.report_file)) failure.note(report.error());
    if (options.frames_dir && !frames.open("--frames", *options.frames_dir)) failure.note(frames.error());
    // Last, as it is the one that replaces its file at once.
    native::WavWriter wav;
    if (failure.message.empty() && options.wav_file && !wav.open("--wav", *options.wav_file, options.machine.audio_rate_hz)) {
        failure.note(wav.error());
    }
    native::AudioWriter audio;
    if (failure.message.empty() && options.audio_file && !audio.open("--audio", *options.audio_file, options.machine.audio_rate_hz)) {
        failure.note(audio.error());
    }
    if (!failure.message.empty()) {
        std::fprintf(stderr, "zyk-intro: %s\n", failure.message.c_str());
        // An output another run is writing is refused, as a clash of two outputs is.
        return trace.busy() || report.busy() || frames.busy() || wav.busy() || audio.busy() ? kExitUsage : kExitOutputFailed;
    }

    pc::Pc machine(options.machine);
    player::set_start_order(options.start_order);
    native::FrontEnd front_end(machine, options);
    pc::Host& host = machine.host();
    native::PlayerWatch player(machine, options.trace_file ? &trace : nullptr);
    // Only the trace, --once and a status line follow the song row by row. The report's counts
    // come without it.
    if (options.trace_file || options.once || front_end.shows_status()) {
        machine.watch_count(native::PlayerWatch::row_count(), [&] {
            player.served();
            if (!trace.error().empty()) failure.note(trace.error());
        });
    }
    host.poll = [&] {
        if (!failure.message.empty()) throw pc::Stop{pc::StopReason::output_failed, failure.message};
    };

    if (options.frames_dir) {
        host.retrace = [&](uint64_t retrace) {
            if (retrace % options.frame_every != 0 || !failure.message.empty()) return;
            char name[32];
            std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(retrace));
            std::string why;
            if (!native::write_png("--frames", frame_path(*options.frames_dir, name), machine.render(), why)) failure.note(why);
        };
    }
    // --once: Escape goes down as the second pass begins and stays down, so the intro ends the
    // show its own way; the WAV and the trace keep the first pass only, not the fade-out.
    uint64_t wav_frames = 0;
    uint64_t wav_frames_kept = UINT64_MAX;
    if (options.once) {
        player.trace_one_pass = true;
        player.pass_ended = [&] {
            machine.keyboard().schedule(machine.now(), pc::Keyboard::kEscapeMake);
            wav_frames_kept = static_cast<uint64_t>(static_cast<unsigned __int128>(machine.now()) * machine.recorder().rate_hz() / pc::kSecond);
        };
        front_end.expected_end = [&]() -> std::optional<pc::Time> {
            const std::optional<uint64_t> end = player.foreseen_pass_end();
            if (!end) return std::nullopt;
            const uint64_t samples_out = player.counts().samples_out;
            const uint64_t samples_left = *end > samples_out ? *end - samples_out : 0;
            return machine.now() + samples_left * machine.pit().divisor(0) * pc::kPitClock;
        };
    }
    if (options.wav_file || options.audio_file) {
        machine.recorder().sink = [&](const int16_t* frames, size_t count) {
            if (wav_frames >= wav_frames_kept) return;
            const size_t kept = static_cast<size_t>(std::min<uint64_t>(count, wav_frames_kept - wav_frames));
            wav_frames += count;
            if (failure.message.empty() && options.wav_file && !wav.write(frames, kept)) failure.note(wav.error());
            if (failure.message.empty() && options.audio_file && !audio.write(frames, kept)) failure.note(audio.error());
        };
    }

    front_end.attach(player);

    const pc::Stop stop = machine.run(run_intro);
    front_end.finish(stop);

    if (options.frames_dir) {
        std::string why;
        if (!native::write_png("--frames", frame_path(*options.frames_dir, "frame-last.png"), machine.render(), why)) {
            failure.note(why);
        }
    }
    if (options.wav_file && !wav.close()) failure.note(wav.error());
    if (options.audio_file && !audio.close()) failure.note(audio.error());
    if (options.trace_file && !trace.commit()) failure.note(trace.error());
    if (options.report_file) {
        if (!report.write(pc::report_json(machine, stop, player.counts())) || !report.commit()) failure.note(report.error());
    }
    if (!failure.message.empty()) {
        std::fprintf(stderr, "\nzyk-intro: %s\n", failure.message.c_str());
        return kExitOutputFailed;
    }

    switch (stop.reason) {
    case pc::StopReason::dos_terminate:
        return stop.return_code;
    case pc::StopReason::power_off:
        return 0;
    case pc::StopReason::keys_exhausted:
        std::fprintf(stderr, "\nzyk-intro: %s (--keys, or standard input, ended)\n", stop.message.c_str());
        return kExitKeysExhausted;
    case pc::StopReason::interrupted:
        std::fprintf(stderr, "\nzyk-intro: interrupted\n");
        return kExitInterrupted;
    case pc::StopReason::output_failed:  // said above: the failure names the output
        return kExitOutputFailed;
    case pc::StopReason::fault:
        break;
    }
    std::fprintf(stderr, "\nzyk-intro: the machine stopped: %s\n", stop.message.c_str());
    return kExitFault;
}
