// The monitor's picture drawn in a text terminal. The text screen is drawn as text: its 80 x 25
// cells as characters (code page 437 in Unicode) in the sixteen text colours of the terminal,
// so it reads like the real screen. Graphics are drawn two pixels a character cell (the upper
// half block in the foreground colour over the lower pixel's background), at 4:3 in whatever
// size the terminal has, in as many colours as the terminal says it shows. Only the cells that
// changed are sent again; a new size draws everything again. The last line of a terminal with
// room to spare can hold a status line.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc/memory.h"
#include "platform/pc/vga.h"

namespace native {

// The colours a terminal shows. One that does not know the 24-bit codes (the Linux console)
// reads their numbers as other attributes, blinking among them, so they are sent only where
// the terminal says it takes them.
enum class ColourDepth { sixteen, palette_256, true_colour };
// From the environment: 24-bit where COLORTERM is "truecolor" or "24bit", the 256 colours of
// xterm's palette where TERM names them ("xterm-256color"), else the sixteen.
ColourDepth colour_depth(const char* colorterm, const char* term);

// The text screen's cells as video memory holds them, and the row the cursor is on.
struct TextCells {
    static constexpr int kColumns = 80;
    static constexpr int kRows = 25;
    std::array<uint8_t, kColumns * kRows * 2> cells{};  // character, attribute
    int cursor_row = 0;

    static TextCells read(const pc::Memory& memory);
};

class TerminalScreen {
public:
    explicit TerminalScreen(ColourDepth depth) : depth_(depth) {}
    // The bytes that bring a terminal of `columns` x `rows` from what it showed to `frame`.
    // `status`, if any, goes on the last line, which the picture then leaves free. `notice`,
    // if any, is written over the middle of the picture in white on black, as text: half
    // blocks would blur it past reading.
    std::string update(const pc::Frame& frame, int columns, int rows, const std::string& status = {},
                       const std::string& notice = {});
    // The same for the text screen. A terminal smaller than the screen shows as much of it as
    // fits, the cursor's row among it, and a notice of the size needed on its last line.
    std::string update(const TextCells& text, int columns, int rows, const std::string& status = {});
    // What the terminal needs to be itself again: the normal screen and the cursor.
    static const char kLeave[];

private:
    struct Cell {
        std::array<uint8_t, 3> top{}, bottom{};  // half blocks; text: character and attribute in top
        bool drawn = false;  // what a cell shows before it is first drawn is not known
        char letter = 0;     // a notice's character in top's colour on bottom's, in place of the half block
        bool operator==(const Cell&) const = default;
    };
    enum class Kind { none, picture, text };
    // Starts again (alternate screen, all black) for a new size or kind.
    void begin(std::string& out, Kind kind, int columns, int rows);
    void status_line(std::string& out, const std::string& line);

    void colour(std::string& out, int layer, const std::array<uint8_t, 3>& c) const;
    std::array<uint8_t, 3> shown_colour(const std::array<uint8_t, 3>& c) const;

    ColourDepth depth_;
    Kind kind_ = Kind::none;
    std::vector<Cell> shown_;
    std::string shown_status_;
    int columns_ = 0, rows_ = 0;
};

}  // namespace native
