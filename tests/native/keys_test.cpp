// Host keys as a PC keyboard and its BIOS deliver them: scan codes for the controller's data
// port, bytes for DOS standard input.
#include <gtest/gtest.h>

#include <string>

#include "platform/native/keys.h"

namespace {

// Takes numbers rather than a literal because many expected values start with a zero byte: a
// string made from a plain C literal would stop there, while bytes({0, 0x3B}) keeps both bytes and
// has length 2.
std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (const int b : list) s += static_cast<char>(b);
    return s;
}

// The make code alone doesn't identify a key: Return and keypad Enter share 0x1C, cursor up and
// keypad 8 share 0x48, and only the extended flag tells each pair apart. The left GUI key expects
// make 0, not extended.
TEST(Keys, ScanCodesOfSetOne) {
    struct Case {
        SDL_Scancode key;
        uint8_t make;
        bool extended;
    };
    const Case cases[] = {
        {SDL_SCANCODE_ESCAPE, 0x01, false}, {SDL_SCANCODE_4, 0x05, false},     {SDL_SCANCODE_C, 0x2E, false},
        {SDL_SCANCODE_H, 0x23, false},      {SDL_SCANCODE_RETURN, 0x1C, false}, {SDL_SCANCODE_KP_ENTER, 0x1C, true},
        {SDL_SCANCODE_SPACE, 0x39, false},  {SDL_SCANCODE_F12, 0x58, false},   {SDL_SCANCODE_UP, 0x48, true},
        {SDL_SCANCODE_KP_8, 0x48, false},   {SDL_SCANCODE_RCTRL, 0x1D, true},  {SDL_SCANCODE_LGUI, 0x00, false},
    };
    for (const Case& c : cases) {
        const native::ScanCode code = native::scan_code(c.key);
        EXPECT_EQ(code.make, c.make) << SDL_GetScancodeName(c.key);
        EXPECT_EQ(code.extended, c.extended) << SDL_GetScancodeName(c.key);
    }
}

// A key expects either one byte, or a zero followed by a second byte. Modifiers change that second
// byte: F1 gives 0x3B plain and 0x54 with Shift. The two Alt keys differ, since left Alt with C
// gives 0, 0x2E and right Alt with C gives nothing.
TEST(Keys, WhatTheBiosDeliversForKeysWithoutACharacter) {
    struct Case {
        SDL_Scancode key;
        uint16_t modifiers;
        std::string dos;
    };
    const Case cases[] = {
        {SDL_SCANCODE_ESCAPE, KMOD_NONE, bytes({0x1B})},
        {SDL_SCANCODE_RETURN, KMOD_NONE, bytes({0x0D})},
        {SDL_SCANCODE_KP_ENTER, KMOD_NONE, bytes({0x0D})},
        {SDL_SCANCODE_BACKSPACE, KMOD_NONE, bytes({0x08})},
        {SDL_SCANCODE_TAB, KMOD_NONE, bytes({0x09})},
        {SDL_SCANCODE_TAB, KMOD_LSHIFT, bytes({0, 0x0F})},
        {SDL_SCANCODE_F1, KMOD_NONE, bytes({0, 0x3B})},
        {SDL_SCANCODE_F10, KMOD_NONE, bytes({0, 0x44})},
        {SDL_SCANCODE_F1, KMOD_LSHIFT, bytes({0, 0x54})},
        {SDL_SCANCODE_F2, KMOD_LCTRL, bytes({0, 0x5F})},
        {SDL_SCANCODE_F3, KMOD_LALT, bytes({0, 0x6A})},
        {SDL_SCANCODE_F11, KMOD_NONE, bytes({0, 0x85})},
        {SDL_SCANCODE_F12, KMOD_NONE, bytes({0, 0x86})},
        {SDL_SCANCODE_UP, KMOD_NONE, bytes({0, 0x48})},
        {SDL_SCANCODE_LEFT, KMOD_NONE, bytes({0, 0x4B})},
        {SDL_SCANCODE_DELETE, KMOD_NONE, bytes({0, 0x53})},
        {SDL_SCANCODE_PAGEDOWN, KMOD_NONE, bytes({0, 0x51})},
        {SDL_SCANCODE_C, KMOD_LCTRL, bytes({0x03})},
        {SDL_SCANCODE_C, KMOD_LALT, bytes({0, 0x2E})},
        {SDL_SCANCODE_1, KMOD_LALT, bytes({0, 0x78})},
        // Characters come as text, in the host's layout: the key itself adds nothing.
        {SDL_SCANCODE_C, KMOD_NONE, ""},
        {SDL_SCANCODE_C, KMOD_LSHIFT, ""},
        {SDL_SCANCODE_4, KMOD_NONE, ""},
        {SDL_SCANCODE_C, KMOD_RALT, ""},
        {SDL_SCANCODE_KP_8, KMOD_NONE, ""},
        {SDL_SCANCODE_LSHIFT, KMOD_NONE, ""},
    };
    for (const Case& c : cases) {
        // Comparing whole strings checks the length as well, so a lone zero byte would not pass
        // for the empty result.
        EXPECT_EQ(native::key_to_dos(c.key, c.modifiers), c.dos) << SDL_GetScancodeName(c.key) << " mod " << c.modifiers;
    }
}

TEST(Keys, TextInCodePage437) {
    EXPECT_EQ(native::text_to_dos("4c"), "4c");
    EXPECT_EQ(native::text_to_dos("H"), "H");
    // Each of these characters takes two bytes in UTF-8 but must come out as one, so eight bytes
    // in give four out.
    EXPECT_EQ(native::text_to_dos("\u00e9\u00c4\u00df\u00b0"), bytes({0x82, 0x8E, 0xE1, 0xF8}));
    EXPECT_EQ(native::text_to_dos("a\u20acb"), "ab") << "the page has no euro sign";
    EXPECT_EQ(native::text_to_dos("\x7f\t"), "") << "control characters come from the keys";
}

}  // namespace
