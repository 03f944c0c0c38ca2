// The sound's cost: the whole playback on the virtual PC against real time, and the mixer
// alone per output sample.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/pc/pc.h"
#include "src/engine/mixer.h"
#include "src/intro/intro.h"
#include "src/machine/hardware.h"
#include "src/machine/machine.h"
#include "src/module/module.h"
#include "src/sound/output.h"
#include "src/sound/playback.h"
#include "src/sound/setup_menu.h"

using namespace player;

namespace {

constexpr uint16_t kDivisor62799Hz = 19;
constexpr uint16_t kSampleBytes = 4096;

// Four channels, each a looped instrument, a note on every fourth row, effects on the others:
// a song that keeps every voice busy.
void build_module() {
    machine::dos_resize_block(machine::dos_prefix_segment(), program_paragraphs());
    PatternMemory = machine::dos_allocate(2 * 64 + 1).value;
    ModuleHeader.song_length = 2;
    ModuleHeader.orders[0] = 0;
    ModuleHeader.orders[1] = 1;
    for (uint16_t i = 0; i < kInstruments; ++i) InstrumentTables.loop_end[i] = kNoLoop;
    for (uint16_t n = 0; n < 4; ++n) {
        const uint16_t segment = machine::dos_allocate(kSampleBytes / 16 + 67).value;
        for (uint16_t b = 0; b < kSampleBytes + 1020; ++b) {
            machine::far_write8({segment, b}, static_cast<uint8_t>((b * (n + 3)) & 0xFF));
        }
        InstrumentTables.sample_block[n] = segment;
        InstrumentTables.sample_length[n] = kSampleBytes;
        InstrumentTables.default_volume[n] = 48;
        InstrumentTables.loop_length[n] = kSampleBytes;
        InstrumentTables.loop_end[n] = kSampleBytes;
    }
    const uint16_t periods[] = {428, 214, 320, 160, 570, 285, 381, 190};
    for (uint16_t p = 0; p < 2; ++p) {
        for (uint16_t row = 0; row < 64; ++row) {
            for (uint16_t ch = 0; ch < 4; ++ch) {
                const uint16_t at = static_cast<uint16_t>(p * 1024 + row * 16 + ch * 4);
                const uint16_t period = row % 4 == 0 ? periods[(row / 4 + ch) % 8] : 0;
                const uint8_t effect = row % 4 == 0 ? 0x0 : (ch == 0 ? 0x4 : ch == 1 ? 0xA : ch == 2 ? 0x0 : 0x1);
                const uint8_t param = effect == 0x4 ? 0x46 : effect == 0xA ? 0x01 : effect == 0x0 ? 0x37 : 0x01;
                const uint16_t instrument = period ? static_cast<uint16_t>(ch + 1) : 0;
                machine::copy_to_far({PatternMemory, at}, encode_cell({period, instrument, effect, param}).bytes, kCellBytes);
            }
        }
    }
}

void BM_WholePlaybackOnTheVirtualPc(benchmark::State& state) {
    const double simulated_seconds = 20;
    double wall_seconds = 0;
    uint64_t frames = 0;
    for (auto _ : state) {
        pc::Pc machine;
        machine.recorder().sink = [&frames](const int16_t*, size_t count) { frames += count; };
        PlayerConfig.device = lpt1_dac;
        PlayerConfig.timer_divisor = kDivisor62799Hz;
        PlayerConfig.master_volume = 64;
        build_module();
        configure_output();
        const auto begin = std::chrono::steady_clock::now();
        start_playback();
        machine.spend(pc::from_seconds(simulated_seconds));
        stop_playback();
        machine.recorder().advance_to(machine.now());
        wall_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }
    state.counters["times_real_time"] = simulated_seconds * double(state.iterations()) / wall_seconds;
    state.counters["ns_per_output_sample"] =
        wall_seconds * 1e9 / (simulated_seconds * hw::kPitHz / kDivisor62799Hz * double(state.iterations()));
    benchmark::DoNotOptimize(frames);
}
// This machine shares its cores: each figure is taken over ten repetitions, and their best
// (the fewest nanoseconds and the most times real time) says what the code costs when nothing
// else runs, the median what a run sees on an ordinary day.
void repeated(benchmark::internal::Benchmark* bench) {
    bench->Repetitions(10)
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
}

BENCHMARK(BM_WholePlaybackOnTheVirtualPc)->Unit(benchmark::kMillisecond)->Iterations(3)->Apply(repeated);

uint8_t g_buffer[1 << 16];
uint16_t g_written = 0;

struct BufferSteps {
    static constexpr bool kStereo = false;
    static void sample_step(uint16_t sum) { g_buffer[g_written++] = static_cast<uint8_t>(sum >> 2); }
};

void BM_MixerPerOutputSample(benchmark::State& state) {
    pc::Pc machine;
    build_module();
    const uint16_t steps[4][2] = {{0, 34446}, {1, 3456}, {0, 50000}, {2, 1750}};
    for (uint16_t c = 0; c < 4; ++c) {
        set_sample_block(Voices[c], InstrumentTables.sample_block[c]);
        set_volume_row(Voices[c], static_cast<uint16_t>(20 + 10 * c));
        Motion.set_step(c, steps[c][0], steps[c][1]);
    }
    constexpr int kSamples = 1024;
    for (auto _ : state) {
        for (int i = 0; i < kSamples; ++i) mix_sample<BufferSteps>();
        // What the tick work does once per tick keeps the voices inside their samples.
        for (uint16_t c = 0; c < 4; ++c) Motion.set_position(c, static_cast<uint16_t>(Motion.position(c) & (kSampleBytes - 1)));
    }
    benchmark::DoNotOptimize(g_buffer);
    state.SetItemsProcessed(state.iterations() * kSamples);
    state.counters["ns_per_sample"] =
        benchmark::Counter(double(state.iterations()) * kSamples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MixerPerOutputSample)->Apply(repeated);

}  // namespace
