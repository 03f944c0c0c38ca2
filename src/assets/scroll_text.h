// The credits that scroll along the bottom of the screen: plain ASCII lines separated by CR LF,
// ended by "$". The scroller skips CR and LF, so the text runs on as one line; the spaces at
// the ends of its lines keep the lines apart, and the spaces at the end of the last line keep
// it apart from the first when the text comes round again.
#pragma once

extern const char ScrollText[];
