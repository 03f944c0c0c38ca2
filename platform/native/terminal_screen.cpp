#include "platform/native/terminal_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/drive/code_page_437.h"
#include "platform/native/monitor.h"

namespace native {

namespace {

// The alternate screen, no cursor, and (once the background is black) all of it black like the
// monitor's border.
constexpr char kEnter[] = "\x1b[?1049h\x1b[?25l\x1b[0m";
constexpr char kClear[] = "\x1b[2J";
constexpr std::array<uint8_t, 3> kBlack = {0, 0, 0};
constexpr std::array<uint8_t, 3> kWhite = {255, 255, 255};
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

using Rgb = std::array<uint8_t, 3>;

int distance(const Rgb& a, const Rgb& b) {
    int sum = 0;
    for (int i = 0; i < 3; ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
    return sum;
}

// The terminal's sixteen colours in its own order (red is 1, bright ones from 8), as the PC's
// text colours look: terminals differ, and these are what the intro's own screen shows.
constexpr Rgb kSixteen[16] = {{0, 0, 0},       {170, 0, 0},    {0, 170, 0},    {170, 85, 0},
                              {0, 0, 170},     {170, 0, 170},  {0, 170, 170},  {170, 170, 170},
                              {85, 85, 85},    {255, 85, 85},  {85, 255, 85},  {255, 255, 85},
                              {85, 85, 255},   {255, 85, 255}, {85, 255, 255}, {255, 255, 255}};

int nearest_of_sixteen(const Rgb& c) {
    int best = 0;
    for (int i = 1; i < 16; ++i) {
        if (distance(c, kSixteen[i]) < distance(c, kSixteen[best])) best = i;
    }
    return best;
}

// xterm's palette above its first sixteen: a 6 x 6 x 6 cube from 16, then 24 greys from 232.
constexpr uint8_t kCubeLevels[6] = {0, 95, 135, 175, 215, 255};
constexpr int kCubeStart = 16, kGreyStart = 232, kGreys = 24;

Rgb palette_colour(int index) {
    if (index >= kGreyStart) {
        const uint8_t level = static_cast<uint8_t>(8 + 10 * (index - kGreyStart));
        return {level, level, level};
    }
    const int cube = index - kCubeStart;
    return {kCubeLevels[cube / 36], kCubeLevels[cube / 6 % 6], kCubeLevels[cube % 6]};
}

int nearest_of_palette(const Rgb& c) {
    int cube = 0;
    for (int i = 0; i < 3; ++i) {
        int level = 0;
        for (int l = 1; l < 6; ++l) {
            if (std::abs(c[i] - kCubeLevels[l]) < std::abs(c[i] - kCubeLevels[level])) level = l;
        }
        cube = cube * 6 + level;
    }
    const int mean = (c[0] + c[1] + c[2]) / 3;
    const int grey = kGreyStart + std::clamp((mean - 3) / 10, 0, kGreys - 1);
    return distance(c, palette_colour(grey)) < distance(c, palette_colour(kCubeStart + cube)) ? grey : kCubeStart + cube;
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

ColourDepth colour_depth(const char* colorterm, const char* term) {
    if (colorterm && (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0)) {
        return ColourDepth::true_colour;
    }
    if (term && std::strstr(term, "256color")) return ColourDepth::palette_256;
    return ColourDepth::sixteen;
}

// What the terminal will show for `c`: cells that look the same are not sent again.
Rgb TerminalScreen::shown_colour(const Rgb& c) const {
    switch (depth_) {
    case ColourDepth::sixteen: return kSixteen[nearest_of_sixteen(c)];
    case ColourDepth::palette_256: return palette_colour(nearest_of_palette(c));
    case ColourDepth::true_colour: break;
    }
    return c;
}

// Select graphic rendition for a foreground (38) or background (48) colour.
void TerminalScreen::colour(std::string& out, int layer, const Rgb& c) const {
    char code[32];
    switch (depth_) {
    case ColourDepth::sixteen: {
        // 30 to 37 and 40 to 47, their bright halves 90 to 97 and 100 to 107.
        const int index = nearest_of_sixteen(c);
        std::snprintf(code, sizeof code, "\x1b[%dm", layer - 8 + (index < 8 ? index : 60 + index - 8));
        break;
    }
    case ColourDepth::palette_256: std::snprintf(code, sizeof code, "\x1b[%d;5;%dm", layer, nearest_of_palette(c)); break;
    case ColourDepth::true_colour: std::snprintf(code, sizeof code, "\x1b[%d;2;%u;%u;%um", layer, c[0], c[1], c[2]); break;
    }
    out += code;
}

TextCells TextCells::read(const pc::Memory& memory) {
    TextCells text;
    for (size_t i = 0; i < text.cells.size(); ++i) text.cells[i] = memory.read8(pc::kTextScreen + static_cast<uint32_t>(i));
    text.cursor_row = memory.read8(kCursorWord + 1);
    return text;
}

void TerminalScreen::begin(std::string& out, Kind kind, int columns, int rows) {
    if (kind == kind_ && columns == columns_ && rows == rows_) return;
    out += kEnter;
    colour(out, 48, kBlack);
    out += kClear;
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

std::string TerminalScreen::update(const pc::Frame& frame, int columns, int rows, const std::string& status,
                                   const std::string& notice) {
    std::string out;
    if (columns < 1 || rows < 1 || frame.width < 1 || frame.height < 1) return out;
    begin(out, Kind::picture, columns, rows);
    // The status line, if any, takes the last line.
    const int picture_rows = !status.empty() && rows > 1 ? rows - 1 : rows;
    // A character cell is about twice as tall as wide, so its two halves are about square.
    const Rect fit = fit_monitor(columns, picture_rows * 2, 0);
    const int top_row = fit.y / 2;
    const int cell_rows = fit.h / 2;
    // The notice's box: its text, cut to the picture's width, with a blank cell around it.
    const std::string shown_notice = notice.substr(0, static_cast<size_t>(std::max(fit.w - 2, 0)));
    const int box_w = shown_notice.empty() ? 0 : static_cast<int>(shown_notice.size()) + 2;
    const int box_h = shown_notice.empty() ? 0 : std::min(3, cell_rows);
    const int box_c = (fit.w - box_w) / 2, box_r = (cell_rows - box_h) / 2;
    const int text_r = box_r + box_h / 2;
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
            Cell cell;
            if (r >= box_r && r < box_r + box_h && c >= box_c && c < box_c + box_w) {
                const int at = c - box_c - 1;
                cell = {kWhite, kBlack, true, r == text_r && at >= 0 && at < static_cast<int>(shown_notice.size()) ? shown_notice[at] : ' '};
            } else {
                cell = {shown_colour(half(r * 2)), shown_colour(half(r * 2 + 1)), true};
            }
            const int row = top_row + r, column = fit.x + c;
            Cell& shown = shown_[static_cast<size_t>(row) * columns + column];
            if (cell == shown) continue;
            shown = cell;
            if (row != cursor_row || column != cursor_column) move_to(out, row, column);
            if (!have_colours || cell.top != pen.top) colour(out, 38, cell.top);
            if (!have_colours || cell.bottom != pen.bottom) colour(out, 48, cell.bottom);
            have_colours = true;
            pen = cell;
            if (cell.letter) out += cell.letter;
            else out += kUpperHalfBlock;
            cursor_row = row;
            cursor_column = column + 1;
        }
    }
    if (have_colours) out += "\x1b[0m";
    if (!status.empty()) status_line(out, status);
    return out;
}

}  // namespace native
