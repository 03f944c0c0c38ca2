// The credits scroller along the bottom 14 rows of the screen; returns when Escape is held.
#pragma once

void run_scroller();
// The strip empty again, as at program start.
void reset_scroller();
