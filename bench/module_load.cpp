// Loading a module of about 400 KB on the virtual PC: 20 patterns and 31 samples of 12 KB,
// half of them looped, read from a host file and given back each round.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "platform/pc/pc.h"
#include "src/intro/intro.h"
#include "src/module/module.h"

namespace {

constexpr size_t kPatterns = 20;
constexpr size_t kSampleBytes = 12000;

// The layout is a 1084-byte header, 20 patterns of 1024 bytes, then 31 samples: 1084 + 20480 +
// 372000 = 393564 bytes.
std::vector<uint8_t> module_bytes() {
    std::vector<uint8_t> out(1084, 0);
    for (size_t k = 0; k < 31; ++k) {
        const size_t at = 20 + 30 * k;
        // Sample lengths are big-endian counts of words: 12000 / 2 = 6000 = 0x1770, stored as
        // 0x17, 0x70.
        out[at + 22] = static_cast<uint8_t>(kSampleBytes / 2 >> 8);
        out[at + 23] = static_cast<uint8_t>(kSampleBytes / 2);
        out[at + 25] = 64;
        if (k % 2) {
            out[at + 26] = 0x08;  // loop from word 2048 over 1024 words
            out[at + 28] = 0x04;
        }
    }
    out[950] = kPatterns;
    // A MOD's pattern count is its highest order plus one, so orders 0 to 19 must agree with the
    // 20 patterns of data appended below.
    for (size_t i = 0; i < kPatterns; ++i) out[952 + i] = static_cast<uint8_t>(i);
    const char signature[] = "M.K.";
    std::copy(signature, signature + 4, out.begin() + 1080);
    // The fixed seed gives the same bytes in every run, which keeps timings comparable.
    std::mt19937 random(7);
    const size_t data = kPatterns * 1024 + 31 * kSampleBytes;
    for (size_t i = 0; i < data; ++i) out.push_back(static_cast<uint8_t>(random()));
    return out;
}

void BM_LoadAndFreeModule(benchmark::State& state) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "zyk-bench-module";
    std::filesystem::create_directories(dir);
    const std::vector<uint8_t> bytes = module_bytes();
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // first load.
    std::ofstream(dir / "m.mod", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    pc::Config config;
    config.dos_dir = dir.string();
    pc::Pc machine(config);
    // DOS can only allocate from memory outside the program's own block, so the block is set to
    // the program's size before loading.
    machine.dos().resize(machine.dos().prefix_segment(), program_paragraphs());
    for (auto _ : state) {
        if (!load_module("m.mod")) state.SkipWithError("the module did not load");
        // One machine serves all rounds, so each must release its blocks for the next.
        free_module();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LoadAndFreeModule)->Unit(benchmark::kMicrosecond);

}  // namespace
