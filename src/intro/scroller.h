// The credits scroller along the bottom of the screen; returns when Escape is held.
#pragma once

void run_scroller();
