// zyk-intro: the intro on the virtual PC. The options configure the machine; the intro itself
// reads none.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/native/front_end.h"
#include "platform/native/options.h"
#include "platform/native/player_watch.h"
#include "platform/native/png_writer.h"
#include "platform/native/wav_writer.h"
#include "platform/pc/pc.h"
#include "platform/pc/report.h"
#include "src/intro/intro.h"

namespace fs = std::filesystem;

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitKeysExhausted = 3;
constexpr int kExitFault = 1;
constexpr int kExitInterrupted = 130;

int refuse(const std::string& why) {
    std::fprintf(stderr, "zyk-intro: %s\n(zyk-intro --help lists the options)\n", why.c_str());
    return kExitUsage;
}

bool writable_dir(const std::string& dir, std::string& error) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir, ec)) {
        error = "--frames " + dir + ": cannot create that directory";
        return false;
    }
    const fs::path probe = fs::path(dir) / ".zyk-intro-probe";
    std::ofstream out(probe);
    if (!out) {
        error = "--frames " + dir + ": cannot write into that directory";
        return false;
    }
    out.close();
    fs::remove(probe, ec);
    return true;
}

std::string frame_path(const std::string& dir, const std::string& name) { return (fs::path(dir) / name).string(); }

}  // namespace

int main(int argc, char** argv) {
    const native::ParseResult parsed = native::parse_options(argc, argv);
    if (parsed.help) {
        std::fputs(native::kUsage, stdout);
        return 0;
    }
    if (!parsed.options) return refuse(parsed.error);
    const native::Options& options = *parsed.options;

    std::error_code ec;
    if (!fs::is_directory(options.machine.dos_dir, ec)) {
        return refuse("--dos-dir " + options.machine.dos_dir + ": no such directory");
    }
    std::string error;
    if (options.frames_dir && !writable_dir(*options.frames_dir, error)) return refuse(error);
    native::WavWriter wav;
    if (options.wav_file && !wav.open(*options.wav_file, pc::Recorder::kRateHz, error)) return refuse("--wav " + error);
    std::FILE* report = nullptr;
    if (options.report_file && !(report = std::fopen(options.report_file->c_str(), "w"))) {
        return refuse("--report " + *options.report_file + ": cannot write that file");
    }
    std::FILE* trace = nullptr;
    if (options.trace_file && !(trace = std::fopen(options.trace_file->c_str(), "w"))) {
        return refuse("--trace " + *options.trace_file + ": cannot write that file");
    }

    pc::Pc machine(options.machine);
    native::FrontEnd front_end(machine, options);
    pc::Host& host = machine.host();
    native::PlayerWatch player(machine, trace);
    host.timer_interrupt_served = [&player] { player.served(); };

    if (options.frames_dir) {
        host.retrace = [&](uint64_t retrace) {
            if (retrace % options.frame_every != 0) return;
            char name[32];
            std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(retrace));
            std::string why;
            if (!native::write_png(frame_path(*options.frames_dir, name), machine.render(), why)) {
                throw pc::Stop{pc::StopReason::fault, "--frames: " + why};
            }
        };
    }
    if (options.wav_file) {
        machine.recorder().sink = [&wav](const int16_t* frames, size_t count) { wav.write(frames, count); };
    }

    front_end.attach();

    const pc::Stop stop = machine.run(run_intro);
    front_end.finish();

    if (options.frames_dir) {
        std::string why;
        if (!native::write_png(frame_path(*options.frames_dir, "frame-last.png"), machine.render(), why)) {
            std::fprintf(stderr, "zyk-intro: --frames: %s\n", why.c_str());
        }
    }
    wav.close();
    if (trace) std::fclose(trace);
    if (report) {
        std::fputs(pc::report_json(machine, stop, player.counts()).c_str(), report);
        std::fclose(report);
    }

    switch (stop.reason) {
    case pc::StopReason::dos_terminate:
    case pc::StopReason::power_off:
        return 0;
    case pc::StopReason::keys_exhausted:
        std::fprintf(stderr, "\nzyk-intro: %s (--keys, or standard input, ended)\n", stop.message.c_str());
        return kExitKeysExhausted;
    case pc::StopReason::interrupted:
        std::fprintf(stderr, "\nzyk-intro: interrupted\n");
        return kExitInterrupted;
    case pc::StopReason::fault:
        break;
    }
    std::fprintf(stderr, "\nzyk-intro: the machine stopped: %s\n", stop.message.c_str());
    return kExitFault;
}
