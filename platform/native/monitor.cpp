#include "platform/native/monitor.h"

#include <algorithm>

#include "src/assets/font8x16.h"

namespace native {

namespace {

constexpr int kGlyphWidth = 8, kGlyphHeight = 16;
constexpr int kTextColumns = 80, kTextRows = 25;

struct Pen {
    uint8_t ink, paper;
};

// `text` in cells of `cell_width` dots from (x0, y0), a margin of paper around it; what would
// leave the frame is not drawn.
void stamp_text(pc::Frame& frame, const std::string& text, int x0, int y0, int cell_width, int margin, Pen pen) {
    const int width = static_cast<int>(text.size()) * cell_width + 2 * margin;
    const int height = kGlyphHeight + 2 * margin;
    for (int y = std::max(0, -y0); y < height && y0 + y < frame.height; ++y) {
        for (int x = std::max(0, -x0); x < width && x0 + x < frame.width; ++x) {
            const int gx = x - margin, gy = y - margin;
            bool on = false;
            if (gx >= 0 && gy >= 0 && gy < kGlyphHeight && gx < static_cast<int>(text.size()) * cell_width &&
                gx % cell_width < kGlyphWidth) {
                const uint8_t glyph = static_cast<uint8_t>(text[gx / cell_width]);
                on = (Font8x16[glyph * kGlyphHeight + gy] >> (7 - gx % cell_width)) & 1;
            }
            uint8_t* pixel = &frame.rgb[(static_cast<size_t>(y0 + y) * frame.width + x0 + x) * 3];
            pixel[0] = pixel[1] = pixel[2] = on ? pen.ink : pen.paper;
        }
    }
}

}  // namespace

Rect fit_monitor(int window_w, int window_h, int source_lines) {
    int h = std::min(window_h, window_w * 3 / 4);
    // A 1000x800 window with 400 lines: 750 becomes 400, the width 533.
    if (source_lines > 0 && h >= source_lines) h -= h % source_lines;
    h = std::max(h, 1);
    const int w = std::max(std::min(window_w, (h * 4 + 1) / 3), 1);
    return {(window_w - w) / 2, (window_h - h) / 2, w, h};
}

void stamp_notice(pc::Frame& frame, const std::string& text) {
    constexpr int kMargin = 4;
    const int width = static_cast<int>(text.size()) * kGlyphWidth + 2 * kMargin;
    const int height = kGlyphHeight + 2 * kMargin;
    const int x0 = (frame.width - width) / 2, y0 = (frame.height - height) / 2;
    if (x0 < 0 || y0 < 0) return;
    stamp_text(frame, text, x0, y0, kGlyphWidth, kMargin, {255, 0});
}

void stamp_closing_line(pc::Frame& text_screen, int cursor_row) {
    // The cells of the text screen, whatever its size: 9 dots by 16 lines at 720 x 400.
    const int cell_width = text_screen.width / kTextColumns, cell_height = text_screen.height / kTextRows;
    const int row = std::clamp(cursor_row + 1, 0, kTextRows - 1);
    stamp_text(text_screen, kPressAnyKey, 0, row * cell_height, std::max(cell_width, kGlyphWidth), 0, {0, 170});
}

}  // namespace native
