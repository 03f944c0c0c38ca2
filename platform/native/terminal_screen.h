// The monitor's picture drawn in a text terminal. The text screen is drawn as text: its 80 x 25
// cells as characters (code page 437 in Unicode) in the sixteen text colours of the terminal,
// so it reads like the real screen. Graphics are drawn in 24-bit colour, two pixels a
// character cell (the upper half block in the foreground colour over the lower pixel's
// background), at 4:3 in whatever size the terminal has. Only the cells that changed are sent
// again; a new size draws everything again. The last line of a terminal with room to spare
// can hold a status line.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc/memory.h"
#include "platform/pc/vga.h"

namespace native {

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
    // The bytes that bring a terminal of `columns` x `rows` from what it showed to `frame`.
    // `status`, if any, goes on the last line, which the picture then leaves free.
    std::string update(const pc::Frame& frame, int columns, int rows, const std::string& status = {});
    // The same for the text screen. A terminal smaller than the screen shows as much of it as
    // fits, the cursor's row among it, and a notice of the size needed on its last line.
    std::string update(const TextCells& text, int columns, int rows, const std::string& status = {});
    // What the terminal needs to be itself again: the normal screen and the cursor.
    static const char kLeave[];

private:
    struct Cell {
        std::array<uint8_t, 3> top{}, bottom{};  // half blocks; text: character and attribute in top
        bool drawn = false;  // what a cell shows before it is first drawn is not known
        bool operator==(const Cell&) const = default;
    };
    enum class Kind { none, picture, text };
    // Starts again (alternate screen, all black) for a new size or kind.
    void begin(std::string& out, Kind kind, int columns, int rows);
    void status_line(std::string& out, const std::string& line);

    Kind kind_ = Kind::none;
    std::vector<Cell> shown_;
    std::string shown_status_;
    int columns_ = 0, rows_ = 0;
};

}  // namespace native
