#include "platform/native/terminal_screen.h"

#include <algorithm>
#include <cstdio>

#include "platform/native/monitor.h"

namespace native {

namespace {

// The alternate screen, no cursor, and all of it black like the monitor's border.
constexpr char kEnter[] = "\x1b[?1049h\x1b[?25l\x1b[0;48;2;0;0;0m\x1b[2J";
constexpr char kUpperHalfBlock[] = "\u2580";

// The mean colour of the frame's pixels in [x0, x1) x [y0, y1), at least one pixel.
std::array<uint8_t, 3> mean(const pc::Frame& f, int x0, int x1, int y0, int y1) {
    x1 = std::max(x1, x0 + 1);
    y1 = std::max(y1, y0 + 1);
    uint32_t sum[3] = {0, 0, 0};
    for (int y = y0; y < y1; ++y) {
        const uint8_t* p = &f.rgb[(static_cast<size_t>(y) * f.width + x0) * 3];
        for (int x = x0; x < x1; ++x, p += 3) {
            sum[0] += p[0];
            sum[1] += p[1];
            sum[2] += p[2];
        }
    }
    const uint32_t n = static_cast<uint32_t>((x1 - x0) * (y1 - y0));
    return {static_cast<uint8_t>(sum[0] / n), static_cast<uint8_t>(sum[1] / n), static_cast<uint8_t>(sum[2] / n)};
}

void colour(std::string& out, int layer, const std::array<uint8_t, 3>& c) {
    char code[32];
    std::snprintf(code, sizeof code, "\x1b[%d;2;%u;%u;%um", layer, c[0], c[1], c[2]);
    out += code;
}

}  // namespace

const char TerminalScreen::kLeave[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

std::string TerminalScreen::update(const pc::Frame& frame, int columns, int rows) {
    std::string out;
    if (columns < 1 || rows < 1 || frame.width < 1 || frame.height < 1) return out;
    if (columns != columns_ || rows != rows_) {
        out += kEnter;
        columns_ = columns;
        rows_ = rows;
        shown_.assign(static_cast<size_t>(columns) * rows, Cell{});
    }
    // A character cell is about twice as tall as wide, so its two halves are about square.
    const Rect fit = fit_monitor(columns, rows * 2, 0);
    const int top_row = fit.y / 2;
    const int cell_rows = fit.h / 2;
    bool have_colours = false;
    Cell pen;
    int cursor_row = -1, cursor_column = -1;
    for (int r = 0; r < cell_rows; ++r) {
        for (int c = 0; c < fit.w; ++c) {
            const int x0 = c * frame.width / fit.w, x1 = (c + 1) * frame.width / fit.w;
            const auto half = [&](int pixel_row) {
                return mean(frame, x0, x1, pixel_row * frame.height / (cell_rows * 2),
                            (pixel_row + 1) * frame.height / (cell_rows * 2));
            };
            const Cell cell{half(r * 2), half(r * 2 + 1), true};
            const int row = top_row + r, column = fit.x + c;
            Cell& shown = shown_[static_cast<size_t>(row) * columns + column];
            if (cell == shown) continue;
            shown = cell;
            if (row != cursor_row || column != cursor_column) {
                char move[32];
                std::snprintf(move, sizeof move, "\x1b[%d;%dH", row + 1, column + 1);
                out += move;
            }
            if (!have_colours || cell.top != pen.top) colour(out, 38, cell.top);
            if (!have_colours || cell.bottom != pen.bottom) colour(out, 48, cell.bottom);
            have_colours = true;
            pen = cell;
            out += kUpperHalfBlock;
            cursor_row = row;
            cursor_column = column + 1;
        }
    }
    if (have_colours) out += "\x1b[0m";
    return out;
}

}  // namespace native
