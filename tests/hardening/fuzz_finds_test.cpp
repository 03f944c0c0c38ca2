// Every input that ever broke the intro under a fuzz harness, replayed through the harness's
// own run: corpus/module_fuzz holds module inputs (a first byte for the device and rate, then
// the file), corpus/menu_fuzz key sequences. One test per file, so each starts from a fresh
// program, as the harness does for every input.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/menu_input.h"
#include "fuzz/module_input.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> inputs_in(const char* harness) {
    std::vector<std::string> names;
    const fs::path dir = fs::path(ZYK_CORPUS_DIR) / harness;
    if (fs::is_directory(dir)) {
        for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
            if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<uint8_t> read_input(const char* harness, const std::string& name) {
    std::ifstream in(fs::path(ZYK_CORPUS_DIR) / harness / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string test_name(const testing::TestParamInfo<std::string>& info) {
    std::string name = info.param;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

class ModuleFind : public testing::TestWithParam<std::string> {};
class MenuFind : public testing::TestWithParam<std::string> {};

TEST_P(ModuleFind, PlaysAndGivesTheMachineBack) {
    const std::vector<uint8_t> input = read_input("module_fuzz", GetParam());
    ASSERT_FALSE(input.empty());
    EXPECT_EQ(fuzz::play_module_input(input.data(), input.size()), "");
}

TEST_P(MenuFind, EndsAsItShould) {
    const std::vector<uint8_t> input = read_input("menu_fuzz", GetParam());
    EXPECT_EQ(fuzz::play_menu_input(input.data(), input.size()), "");
}

INSTANTIATE_TEST_SUITE_P(Corpus, ModuleFind, testing::ValuesIn(inputs_in("module_fuzz")), test_name);
INSTANTIATE_TEST_SUITE_P(Corpus, MenuFind, testing::ValuesIn(inputs_in("menu_fuzz")), test_name);
// A harness may have found nothing yet.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ModuleFind);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(MenuFind);

}  // namespace
