#include "intro/scroller.h"

#include "assets/font8x16.h"
#include "assets/scroll_text.h"
#include "machine/hardware.h"
#include "machine/machine.h"

namespace {

constexpr uint8_t kEscapeMake = 0x01;

// The strip covers screen rows 186..199, which the picture leaves black.
constexpr uint16_t kScreenWidth = 320;
constexpr uint16_t kStripTopRow = 186;
constexpr uint16_t kScrollStripWidth = kScreenWidth;
constexpr uint16_t kScrollStripRows = 14;
constexpr machine::FarPtr kStripOnScreen{0xA000, kStripTopRow * kScreenWidth};
constexpr uint16_t kStripBytes = kScrollStripRows * kScrollStripWidth;
static_assert(kStripTopRow + kScrollStripRows == 200);

// The scroller draws only here, off screen; each frame goes to the screen in one copy at the
// start of the vertical retrace, so the screen never shows a half-shifted strip. Not cleared
// on entry: it starts all zero with the program. Its rows lie end to end, as on the screen:
// row r from r * kScrollStripWidth on.
uint8_t ScrollStrip[kStripBytes];

// A character is 7 pixels wide: the glyph's eighth column is never drawn and no blank column
// follows it (no two characters of the font differ in that column alone). Rows 14 and 15
// of a glyph are empty in this font and have no row of the strip.
constexpr uint8_t kColumnsPerCharacter = 7;
constexpr uint16_t kGlyphBytes = 16;
constexpr uint8_t kTopRowColour = 0x4E;  // the picture's ramp darkens one entry per row down to 0x41
constexpr uint8_t kBackground = 0;
constexpr char kTextEnd = '$';

// One frame: the strip moves one pixel left and takes glyph column `column` of `character`
// at its right edge. The whole strip moves in one pass: each row's last pixel then holds the
// next row's first, which the new column overwrites at once.
void scroll_in_column(uint8_t character, uint8_t column) {
    for (uint16_t i = 0; i + 1 < kStripBytes; ++i) ScrollStrip[i] = ScrollStrip[i + 1];
    const uint8_t* glyph = &Font8x16[character * kGlyphBytes];
    const uint8_t bit = static_cast<uint8_t>(0x80u >> column);
    for (uint16_t r = 0; r < kScrollStripRows; ++r) {
        ScrollStrip[(r + 1) * kScrollStripWidth - 1] = (glyph[r] & bit) ? static_cast<uint8_t>(kTopRowColour - r) : kBackground;
    }
}

// Ends as soon as the retrace bit is seen, also in the middle of a retrace: the copy that
// follows takes longer than the retrace itself, so the next wait cannot end in the same one.
void wait_for_retrace() { machine::in8_until(hw::kInputStatus1Port, hw::kRetraceBit, hw::kRetraceBit); }

// The index of the next character to draw after the one at `index`: line breaks are passed
// over, and the end of the text leads back to its first character, which is drawn untested.
uint16_t next_character(uint16_t index) {
    ++index;
    for (;;) {
        const char c = ScrollText[index];
        if (c == kTextEnd) return 0;
        if (c != '\r' && c != '\n') return index;
        ++index;
    }
}

}  // namespace

void reset_scroller() {
    for (uint8_t& pixel : ScrollStrip) pixel = kBackground;
}

void run_scroller() {
    uint16_t index = 0;
    for (;;) {
        const uint8_t character = static_cast<uint8_t>(ScrollText[index]);
        for (uint8_t column = 0; column < kColumnsPerCharacter; ++column) {
            scroll_in_column(character, column);
            wait_for_retrace();
            machine::copy_to_far(kStripOnScreen, ScrollStrip, kStripBytes);
        }
        index = next_character(index);
        // The data port holds the last scan code: 1 only while Escape is down and no other key
        // has come since. Read once a character, without touching the BIOS keyboard buffer.
        if (machine::in8(hw::kKeyboardDataPort) == kEscapeMake) return;
    }
}
