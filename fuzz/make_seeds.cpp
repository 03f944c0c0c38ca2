// Writes the seed corpora of the two harnesses: modules from the test module builder (both
// layouts, loops, short and empty samples, long order lists), the music module itself when it
// is given, each behind a first byte that picks a device and a rate; and menu answers.
//   make_seeds <module seed dir> <menu seed dir> [music module]
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/module_input.h"
#include "tests/module/module_builder.h"

namespace {

void write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> with_choice(uint8_t device, uint8_t rate_index, std::vector<uint8_t> module) {
    module.insert(module.begin(), fuzz::module_input_choice(device, rate_index));
    return module;
}

std::vector<test::ModuleBuilder> modules() {
    std::vector<test::ModuleBuilder> made;
    test::ModuleBuilder plain;
    plain.instruments[0] = test::instrument(test::ramp(64));
    plain.instruments[1] = test::looped(test::ramp(512), 16, 64);
    made.push_back(plain);

    test::ModuleBuilder song = plain;
    song.song_length = 4;
    song.orders[0] = 0;
    song.orders[1] = 2;
    song.orders[2] = 1;
    song.orders[3] = 2;
    song.instruments[2] = test::instrument(test::ramp(2), 80);
    song.instruments[30] = test::looped(test::ramp(1000), 0, 500);
    made.push_back(song);

    test::ModuleBuilder short_layout;
    short_layout.long_layout = false;
    short_layout.song_length = 2;
    short_layout.orders[1] = 1;
    short_layout.instruments[0] = test::looped(test::ramp(300), 100, 50);
    short_layout.instruments[14] = test::instrument(test::ramp(40));
    made.push_back(short_layout);

    test::ModuleBuilder other_signature = plain;
    other_signature.signature = "FLT4";
    other_signature.song_length = 0;
    made.push_back(other_signature);
    return made;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::filesystem::path module_dir = argv[1], menu_dir = argv[2];
    std::filesystem::create_directories(module_dir);
    std::filesystem::create_directories(menu_dir);
    int n = 0;
    for (const test::ModuleBuilder& module : modules()) {
        // Every device once, at the slowest, the default and the fastest rates in turn.
        for (uint8_t device = 1; device <= 8; ++device) {
            const uint8_t rate = static_cast<uint8_t>((device + n) % 3 == 0 ? 0 : (device + n) % 3 == 1 ? 3 : 10);
            write(module_dir / ("built-" + std::to_string(n) + "-device-" + std::to_string(device)),
                  with_choice(device, rate, module.bytes()));
        }
        ++n;
    }
    if (argc > 3) {
        std::ifstream in(argv[3], std::ios::binary);
        const std::vector<uint8_t> music{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        write(module_dir / "music-lpt1", with_choice(1, 3, music));
        write(module_dir / "music-speaker-fastest", with_choice(4, 10, music));
    }
    const std::vector<std::string> answers = {"14", "3214", "6729", "4H", "5c", "8h", "x1\r9", "\x1b" "2\x00" "7"};
    for (size_t i = 0; i < answers.size(); ++i) {
        write(menu_dir / ("answers-" + std::to_string(i)), std::vector<uint8_t>(answers[i].begin(), answers[i].end()));
    }
    return 0;
}
