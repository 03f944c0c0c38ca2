/*
 * Settles the height first, then derives width and centring from it.
 */
#include "platform/native/monitor.h"

#include <algorithm>

namespace native {

Rect fit_monitor(int window_w, int window_h, int source_lines) {
    int h = std::min(window_h, window_w * 3 / 4);
    // A 1000x800 window with 400 lines: 750 becomes 400, the width 533.
    if (source_lines > 0 && h >= source_lines) h -= h % source_lines;
    h = std::max(h, 1);
    const int w = std::max(std::min(window_w, (h * 4 + 1) / 3), 1);
    return {(window_w - w) / 2, (window_h - h) / 2, w, h};
}

}  // namespace native
