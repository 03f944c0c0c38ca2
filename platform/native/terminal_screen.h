// The monitor's picture drawn in a text terminal: 24-bit colour, two pixels a character cell
// (the upper half block in the foreground colour over the lower pixel's background), at 4:3
// in whatever size the terminal has. Only the cells that changed are sent again.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc/vga.h"

namespace native {

class TerminalScreen {
public:
    // The bytes that bring a terminal of `columns` x `rows` from what it showed to `frame`.
    std::string update(const pc::Frame& frame, int columns, int rows);
    // What the terminal needs to be itself again: the normal screen and the cursor.
    static const char kLeave[];

private:
    struct Cell {
        std::array<uint8_t, 3> top{}, bottom{};
        bool drawn = false;  // what a cell shows before it is first drawn is not known
        bool operator==(const Cell&) const = default;
    };
    std::vector<Cell> shown_;
    int columns_ = 0, rows_ = 0;
};

}  // namespace native
