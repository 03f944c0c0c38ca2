// Where a 4:3 monitor's picture sits in a host window of any size, and what the launcher
// writes over the picture the machine made.
#pragma once

#include <string>

#include "platform/pc/vga.h"

namespace native {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

// The largest 4:3 picture that fits the window, centred. Where the window is tall enough,
// its height is a whole multiple of the source's lines, so every scan line (text) or pixel
// row (mode 0x13) gets the same number of host lines and the squeeze of the text screen
// moves evenly; the width follows from 4:3 and is drawn sharp but not by whole pixels.
Rect fit_monitor(int window_w, int window_h, int source_lines);

// `text` in white on black, in the text screen's font, in the middle of the frame: the pause
// notice, over the picture or the text screen alike.
void stamp_notice(pc::Frame& frame, const std::string& text);

// The text screen as the intro left it when it ended after its error message, with the
// launcher's line under the message, on the row after the one the cursor is on, in black on
// grey: the window stays open with it until a key.
constexpr char kPressAnyKey[] = "press any key to close";
void stamp_closing_line(pc::Frame& text_screen, int cursor_row);

}  // namespace native
