#include "assets/scroll_text.h"

// Two empty lines set the credits off from the greetings and the greetings from the farewell.
// The text starts with a character to draw: after the "$" the scroller draws the first
// character without testing it for a line break.
const char ScrollText[] =
    "zYK VGA CREW presents its first VGA intro    \r\n"
    "Programming by Dromsekil    \r\n"
    "Music played with MUSTRELL by QVR    \r\n"
    "\r\n"
    "Greetings fly out to    \r\n"
    "Quarzbrot, Velvet Ohm, Nyxtrel, Sixfold Moth, \r\n"
    "Bitfjord, Mauve Daemons, Oxwelder, Lumpenvektor, \r\n"
    "Glimmerschaft, Copper Pelican, Zinnober, \r\n"
    "Halfnibble, Drossel Cartel and Kelvin Ferry    \r\n"
    "\r\n"
    "Special thanks to all who code in real mode    \r\n"
    "Hold Escape to leave the show    \r\n"
    "zYK VGA CREW signing off    \r\n"
    "... and round again ...        "
    "$";

// 482 characters and the "$"; the compiler adds its NUL after them, which nothing reads.
static_assert(sizeof(ScrollText) == 482 + 1 + 1);
