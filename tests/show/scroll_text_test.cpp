// The credits text keeps the shape the scroller's pass length and wrap rely on.
#include "src/assets/scroll_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string text_before_end() { return std::string(ScrollText, std::string(ScrollText).find('$')); }

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2) lines.push_back(text.substr(from, at - from));
    lines.push_back(text.substr(from));
    return lines;
}

TEST(ScrollText, HasItsLengthAndLines) {
    const std::string text = text_before_end();
    EXPECT_EQ(text.size(), 482u);
    EXPECT_EQ(std::string(ScrollText).size(), 483u) << "nothing after the $";

    const std::vector<std::string> lines = lines_of(text);
    ASSERT_EQ(lines.size(), 14u);
    int empty = 0;
    size_t drawn = 0;
    for (const std::string& line : lines) {
        empty += line.empty();
        drawn += line.size();
        EXPECT_EQ(line.find_first_of("\r\n$"), std::string::npos) << "a lone CR or LF, or a $ inside: " << line;
    }
    EXPECT_EQ(empty, 2);
    EXPECT_EQ(drawn, 456u) << "a pass of the scroller is 456 x 7 = 3192 frames";
}

TEST(ScrollText, StartsDrawableAndEndsWithoutALineBreak) {
    const std::string text = text_before_end();
    EXPECT_NE(text.front(), '\r');
    EXPECT_NE(text.front(), '\n');
    EXPECT_NE(text.front(), ' ') << "the first character is part of a word";
    EXPECT_NE(text.back(), '\n');
    EXPECT_NE(text.back(), '\r');
}

TEST(ScrollText, IsPlainAsciiAndLinesAreKeptApartBySpaces) {
    const std::string text = text_before_end();
    for (const char c : text) EXPECT_TRUE(c == '\r' || c == '\n' || (c >= 0x20 && c < 0x7F)) << int(c);
    // Line breaks leave no gap on the screen: where two non-empty lines meet, one of them
    // brings a space. The last line's spaces part it from the first when the text comes round.
    std::vector<std::string> lines = lines_of(text);
    std::erase(lines, std::string());
    lines.push_back(lines.front());
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_TRUE(lines[i].back() == ' ' || lines[i + 1].front() == ' ') << lines[i] << "|" << lines[i + 1];
    }
}

TEST(ScrollText, NamesTheCrew) {
    const std::string text = text_before_end();
    for (const char* name : {"zYK VGA CREW", "Dromsekil", "MUSTRELL by QVR"}) {
        EXPECT_NE(text.find(name), std::string::npos) << name;
    }
}

}  // namespace
