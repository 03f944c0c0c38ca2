// The monitor's picture in a window and in a terminal.
#include <gtest/gtest.h>

#include <string>

#include "platform/native/monitor.h"
#include "platform/native/terminal_screen.h"

namespace {

TEST(Monitor, FourToThreeWithWholeLinesWhereTheyFit) {
    struct Case {
        int window_w, window_h, lines;
        native::Rect want;
    };
    const Case cases[] = {
        {1067, 800, 400, {0, 0, 1067, 800}},    // two host lines a scan line
        {1067, 800, 200, {0, 0, 1067, 800}},    // four a pixel row
        {1920, 1080, 400, {426, 140, 1067, 800}},  // 1080 lines hold two per scan line, not three
        {1920, 1080, 200, {293, 40, 1333, 1000}},
        {800, 1000, 200, {0, 200, 800, 600}},   // narrow: the width decides
        {640, 300, 400, {120, 0, 400, 300}},    // too small for whole lines: scaled down
        {2, 1, 400, {0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        const native::Rect r = native::fit_monitor(c.window_w, c.window_h, c.lines);
        EXPECT_EQ(r.x, c.want.x) << c.window_w << "x" << c.window_h << " / " << c.lines;
        EXPECT_EQ(r.y, c.want.y) << c.window_w << "x" << c.window_h << " / " << c.lines;
        EXPECT_EQ(r.w, c.want.w) << c.window_w << "x" << c.window_h << " / " << c.lines;
        EXPECT_EQ(r.h, c.want.h) << c.window_w << "x" << c.window_h << " / " << c.lines;
    }
}

// The launcher's line after the intro's error goes on the row under the cursor's, in its own
// colours, within the screen even when the cursor is on the last row.
TEST(Monitor, TheClosingLineUnderTheCursorsRow) {
    for (const auto& [cursor_row, line_row] : {std::pair{1, 2}, std::pair{10, 11}, std::pair{24, 24}}) {
        pc::Frame frame;
        frame.width = 720;
        frame.height = 400;
        frame.rgb.assign(720 * 400 * 3, 0);
        native::stamp_closing_line(frame, cursor_row);
        int lit_rows = 0, first = -1;
        for (int y = 0; y < 400; ++y) {
            bool lit = false;
            for (int x = 0; x < 720; ++x) lit = lit || frame.pixel(x, y)[0] != 0;
            if (lit && first < 0) first = y;
            lit_rows += lit;
        }
        EXPECT_EQ(first, line_row * 16) << "cursor on row " << cursor_row;
        EXPECT_EQ(lit_rows, 16) << "cursor on row " << cursor_row;
        // The 22 characters in cells of 9 dots, the grey paper between them.
        EXPECT_NE(frame.pixel(8, line_row * 16 + 15)[0], 0);
        EXPECT_EQ(frame.pixel(22 * 9, line_row * 16 + 15)[0], 0);
    }
}

// A 4 x 6 frame: red above, blue below, with a green pixel at the lower right.
pc::Frame small_frame() {
    pc::Frame f;
    f.width = 4;
    f.height = 6;
    f.rgb.assign(4 * 6 * 3, 0);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 4; ++x) f.rgb[(y * 4 + x) * 3 + (y < 3 ? 0 : 2)] = 200;
    }
    return f;
}

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(TerminalScreen, HalfBlocksInTrueColourOnlyWhereTheScreenChanged) {
    native::TerminalScreen screen(native::ColourDepth::true_colour);
    pc::Frame frame = small_frame();
    // 4 columns, 3 rows: 4 x 6 pixels at 4:3 is 4 x 3 of them, two rows a cell, centred.
    const std::string first = screen.update(frame, 4, 3);
    EXPECT_NE(first.find("\x1b[?1049h"), std::string::npos) << "the alternate screen";
    EXPECT_EQ(count(first, "\u2580"), 4u * 1) << "one row of cells: the 4 x 2 pixels that fit";
    EXPECT_NE(first.find("\x1b[38;2;200;0;0m\x1b[48;2;0;0;200m"), std::string::npos) << "red over blue";
    EXPECT_EQ(count(first, "38;2;"), 1u) << "the colours are set once for the run of equal cells";

    EXPECT_EQ(screen.update(frame, 4, 3), "") << "nothing changed";

    for (int y = 3; y < 6; ++y) frame.rgb[(y * 4 + 3) * 3 + 1] = 90;
    const std::string changed = screen.update(frame, 4, 3);
    EXPECT_EQ(count(changed, "\u2580"), 1u);
    EXPECT_NE(changed.find("\x1b[1;4H"), std::string::npos) << "straight to the changed cell";
    EXPECT_NE(changed.find("48;2;0;90;200m"), std::string::npos);

    const std::string resized = screen.update(frame, 8, 6);
    EXPECT_NE(resized.find("\x1b[2J"), std::string::npos) << "a new size starts again";
    EXPECT_EQ(count(resized, "\u2580"), 8u * 3);
}

// 24-bit colour only where the terminal says it takes it: a terminal that does not reads the
// numbers of a 24-bit code as other attributes.
TEST(TerminalScreen, ColourDepthFromTheEnvironment) {
    struct Case {
        const char* colorterm;
        const char* term;
        native::ColourDepth want;
    };
    using enum native::ColourDepth;
    const Case cases[] = {
        {"truecolor", "xterm-256color", true_colour},
        {"24bit", "xterm", true_colour},
        {"truecolor", nullptr, true_colour},
        {nullptr, "linux", sixteen},
        {nullptr, "xterm-256color", palette_256},
        {nullptr, "tmux-256color", palette_256},
        {"", "screen-256color", palette_256},
        {"yes", "xterm-256color", palette_256},  // not a word that promises 24 bits
        {"yes", "xterm", sixteen},
        {nullptr, "xterm", sixteen},
        {nullptr, "vt100", sixteen},
        {nullptr, "", sixteen},
        {nullptr, nullptr, sixteen},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(native::colour_depth(c.colorterm, c.term), c.want)
            << "COLORTERM=" << (c.colorterm ? c.colorterm : "(unset)") << " TERM=" << (c.term ? c.term : "(unset)");
    }
}

// The same frame at each depth: the nearest colour of the terminal's palette, and never a
// 24-bit code where the terminal has not said it takes them.
TEST(TerminalScreen, HalfBlocksInTheColoursTheTerminalHas) {
    struct Case {
        native::ColourDepth depth;
        const char* black_background;
        const char* red_over_blue;
    };
    const Case cases[] = {
        {native::ColourDepth::true_colour, "\x1b[48;2;0;0;0m\x1b[2J", "\x1b[38;2;200;0;0m\x1b[48;2;0;0;200m"},
        // The cube's 215 is nearer 200 than its 175: red 4 of 5, at 16 + 4 x 36.
        {native::ColourDepth::palette_256, "\x1b[48;5;16m\x1b[2J", "\x1b[38;5;160m\x1b[48;5;20m"},
        {native::ColourDepth::sixteen, "\x1b[40m\x1b[2J", "\x1b[31m\x1b[44m"},
    };
    for (const Case& c : cases) {
        native::TerminalScreen screen(c.depth);
        const std::string first = screen.update(small_frame(), 4, 3);
        EXPECT_NE(first.find(c.black_background), std::string::npos) << first;
        EXPECT_NE(first.find(c.red_over_blue), std::string::npos) << first;
        EXPECT_EQ(count(first, "\u2580"), 4u);
        if (c.depth != native::ColourDepth::true_colour) {
            EXPECT_EQ(first.find(";2;"), std::string::npos) << first;
        }
    }
    // Colours the palette shows alike are one colour: a change the terminal cannot show is not sent.
    native::TerminalScreen screen(native::ColourDepth::sixteen);
    pc::Frame frame = small_frame();
    screen.update(frame, 4, 3);
    for (int y = 0; y < 3; ++y) frame.rgb[(y * 4 + 1) * 3] = 190;
    EXPECT_EQ(screen.update(frame, 4, 3), "");
}

// The pause notice as text in a box over the picture's middle, in any colours the terminal has;
// the picture comes back under it when it goes.
TEST(TerminalScreen, ANoticeIsTextInABoxOverThePicture) {
    pc::Frame frame;
    frame.width = 320;
    frame.height = 200;
    frame.rgb.assign(320 * 200 * 3, 100);
    for (const native::ColourDepth depth :
         {native::ColourDepth::true_colour, native::ColourDepth::palette_256, native::ColourDepth::sixteen}) {
        native::TerminalScreen screen(depth);
        // 40 x 15 cells of picture under a status line: the box is 8 x 3, its text on row 8
        // from column 17.
        const std::string paused = screen.update(frame, 40, 16, "status", "Paused");
        const size_t text = paused.find(" Paused ");
        ASSERT_NE(text, std::string::npos) << paused;
        EXPECT_GT(text, paused.find("\x1b[8;1H"));
        EXPECT_LT(text, paused.find("\x1b[9;1H"));
        EXPECT_EQ(count(paused.substr(paused.find("\x1b[8;1H"), text - paused.find("\x1b[8;1H")), "\u2580"), 16u);
        EXPECT_EQ(count(paused, "\u2580"), 40u * 15 - 8 * 3);
        const std::string going_on = screen.update(frame, 40, 16, "status");
        EXPECT_EQ(count(going_on, "\u2580"), 8u * 3) << "only the box's cells again";
        EXPECT_EQ(going_on.find("Paused"), std::string::npos);
    }
    // Wider than the picture, the notice is cut to it.
    native::TerminalScreen narrow(native::ColourDepth::sixteen);
    EXPECT_NE(narrow.update(frame, 8, 6, "", "Paused: Space goes on").find(" Paused "), std::string::npos);
}

}  // namespace

namespace {

// The text screen as text: the characters of code page 437 in Unicode, the sixteen colours as
// the terminal's, bit 7 as blink; only changed cells sent again; a small terminal told the size.
TEST(TerminalScreen, TextCellsAsCharactersInTheTerminalsColours) {
    native::TextCells text;
    for (size_t i = 0; i < text.cells.size(); i += 2) {
        text.cells[i] = ' ';
        text.cells[i + 1] = 0x07;
    }
    const auto put = [&](int row, int column, uint8_t character, uint8_t attribute) {
        text.cells[static_cast<size_t>((row * 80 + column) * 2)] = character;
        text.cells[static_cast<size_t>((row * 80 + column) * 2 + 1)] = attribute;
    };
    put(0, 0, 0xC9, 0x1E);  // yellow on blue
    put(0, 1, 'A', 0x1E);
    put(24, 79, 0x03, 0xCF);  // bright white on red, blinking
    native::TerminalScreen screen(native::ColourDepth::sixteen);
    const std::string first = screen.update(text, 80, 26, "status");
    EXPECT_NE(first.find("\x1b[1;1H\x1b[0;93;44m\u2554A"), std::string::npos) << "one colour for the run";
    EXPECT_NE(first.find("\x1b[0;97;41;5m\u2665"), std::string::npos);
    EXPECT_NE(first.find("\x1b[26;1H\x1b[0;7mstatus"), std::string::npos) << "the spare line";
    EXPECT_EQ(count(first, "\u2580"), 0u);

    EXPECT_EQ(screen.update(text, 80, 26, "status"), "");
    put(3, 5, 'x', 0x07);
    const std::string changed = screen.update(text, 80, 26, "status");
    EXPECT_EQ(changed, "\x1b[4;6H\x1b[0;37;40mx\x1b[0m");

    const std::string small = screen.update(text, 40, 10, "status");
    EXPECT_NE(small.find("text screen: needs 80x25, this is 40x10"), std::string::npos);
    EXPECT_EQ(small.find("status"), std::string::npos);
}

}  // namespace
