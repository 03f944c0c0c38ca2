#include "platform/native/terminal_screen.h"

#include <algorithm>
#include <cstdio>

#include "platform/drive/code_page_437.h"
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

void move_to(std::string& out, int row, int column) {
    char move[32];
    std::snprintf(move, sizeof move, "\x1b[%d;%dH", row + 1, column + 1);
    out += move;
}

// The text colours in the PC's order (blue is bit 0, red bit 2) as the terminal's, which put
// red first; bit 3 is the bright half.
constexpr int kTerminalColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Select graphic rendition for a text attribute: foreground, background, and bit 7 as blink.
void attribute(std::string& out, uint8_t value) {
    const int fg = value & 0x0F;
    char code[32];
    std::snprintf(code, sizeof code, "\x1b[0;%d;%d%sm", fg < 8 ? 30 + kTerminalColour[fg] : 90 + kTerminalColour[fg - 8],
                  40 + kTerminalColour[(value >> 4) & 0x07], value & 0x80 ? ";5" : "");
    out += code;
}

constexpr uint16_t kCursorWord = 0x450;  // the BIOS data area's cursor: column, then row

}  // namespace

const char TerminalScreen::kLeave[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

TextCells TextCells::read(const pc::Memory& memory) {
    TextCells text;
    for (size_t i = 0; i < text.cells.size(); ++i) text.cells[i] = memory.read8(pc::kTextScreen + static_cast<uint32_t>(i));
    text.cursor_row = memory.read8(kCursorWord + 1);
    return text;
}

void TerminalScreen::begin(std::string& out, Kind kind, int columns, int rows) {
    if (kind == kind_ && columns == columns_ && rows == rows_) return;
    out += kEnter;
    kind_ = kind;
    columns_ = columns;
    rows_ = rows;
    shown_.assign(static_cast<size_t>(columns) * rows, Cell{});
    shown_status_.clear();
}

void TerminalScreen::status_line(std::string& out, const std::string& line) {
    if (line == shown_status_) return;
    shown_status_ = line;
    move_to(out, rows_ - 1, 0);
    out += "\x1b[0;7m";
    out += line.substr(0, static_cast<size_t>(columns_));
    out += "\x1b[0m\x1b[K";
}

std::string TerminalScreen::update(const TextCells& text, int columns, int rows, const std::string& status) {
    std::string out;
    if (columns < 1 || rows < 1) return out;
    begin(out, Kind::text, columns, rows);
    constexpr int kColumns = TextCells::kColumns, kRows = TextCells::kRows;
    const bool fits = columns >= kColumns && rows >= kRows;
    // A smaller terminal keeps its last line for the notice and shows the rows around the
    // cursor, where the menu asks its question.
    const int shown_rows = fits ? kRows : std::min(rows - 1, kRows);
    const int first_row = fits ? 0 : std::clamp(text.cursor_row - shown_rows + 1, 0, kRows - shown_rows);
    const int shown_columns = std::min(columns, kColumns);
    int pen = -1;
    int cursor_row = -1, cursor_column = -1;
    for (int r = 0; r < shown_rows; ++r) {
        for (int c = 0; c < shown_columns; ++c) {
            const size_t at = static_cast<size_t>(((first_row + r) * kColumns + c) * 2);
            const Cell cell{{text.cells[at], text.cells[at + 1], 0}, {}, true};
            Cell& shown = shown_[static_cast<size_t>(r) * columns + c];
            if (cell == shown) continue;
            shown = cell;
            if (r != cursor_row || c != cursor_column) move_to(out, r, c);
            if (cell.top[1] != pen) attribute(out, cell.top[1]);
            pen = cell.top[1];
            out += drive::code_page_437(cell.top[0]);
            cursor_row = r;
            cursor_column = c + 1;
        }
    }
    if (pen >= 0) out += "\x1b[0m";
    if (!fits) {
        char notice[96];
        std::snprintf(notice, sizeof notice, "text screen: needs 80x25, this is %dx%d", columns, rows);
        status_line(out, notice);
    } else if (rows > kRows) {
        status_line(out, status);
    }
    return out;
}

std::string TerminalScreen::update(const pc::Frame& frame, int columns, int rows, const std::string& status) {
    std::string out;
    if (columns < 1 || rows < 1 || frame.width < 1 || frame.height < 1) return out;
    begin(out, Kind::picture, columns, rows);
    // The status line, if any, takes the last line.
    const int picture_rows = !status.empty() && rows > 1 ? rows - 1 : rows;
    // A character cell is about twice as tall as wide, so its two halves are about square.
    const Rect fit = fit_monitor(columns, picture_rows * 2, 0);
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
            if (row != cursor_row || column != cursor_column) move_to(out, row, column);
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
    if (!status.empty()) status_line(out, status);
    return out;
}

}  // namespace native
