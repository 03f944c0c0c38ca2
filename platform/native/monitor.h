// Where a 4:3 monitor's picture sits in a host window of any size.
#pragma once

namespace native {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

// The largest 4:3 picture that fits the window, centred. Where the window is tall enough,
// its height is a whole multiple of the source's lines, so every scan line (text) or pixel
// row (mode 0x13) gets the same number of host lines and the squeeze of the text screen
// moves evenly; the width follows from 4:3 and is drawn sharp but not by whole pixels.
Rect fit_monitor(int window_w, int window_h, int source_lines);

}  // namespace native
