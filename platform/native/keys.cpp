/*
 * Turns SDL key presses and typed text into what a program on a PC receives. A search of one
 * constant table gives a key's scan code, and key_to_dos uses the same search to build the
 * standard-input bytes of keys that type no character: either a single control byte or a zero byte
 * followed by a code. Typed characters take a separate path, from UTF-8 to code page 437. No state
 * is kept between calls, so the order of calls does not matter.
 */
#include "platform/native/keys.h"

#include <array>
#include <utility>

namespace native {

namespace {

// First byte of a two-byte key: DOS hands a program zero, and the next read gives the code that
// says which key it was.
constexpr char kNul = 0;

// One key of the table. `extended` marks the codes sent with an E0 prefix, and is all that
// separates keys sharing a make code: Enter and keypad Enter are both 0x1C, Left and keypad 4 both
// 0x4B.
struct Entry {
    SDL_Scancode key;
    uint8_t make;
    bool extended;
};

// The 101-key layout in set 1. Keypad keys keep their own codes; the six keys above the
// arrows and the arrows themselves are the E0 doubles of keypad keys.
constexpr Entry kKeys[] = {
    {SDL_SCANCODE_ESCAPE, 0x01, false}, {SDL_SCANCODE_1, 0x02, false}, {SDL_SCANCODE_2, 0x03, false},
    {SDL_SCANCODE_3, 0x04, false}, {SDL_SCANCODE_4, 0x05, false}, {SDL_SCANCODE_5, 0x06, false},
    {SDL_SCANCODE_6, 0x07, false}, {SDL_SCANCODE_7, 0x08, false}, {SDL_SCANCODE_8, 0x09, false},
    {SDL_SCANCODE_9, 0x0A, false}, {SDL_SCANCODE_0, 0x0B, false}, {SDL_SCANCODE_MINUS, 0x0C, false},
    {SDL_SCANCODE_EQUALS, 0x0D, false}, {SDL_SCANCODE_BACKSPACE, 0x0E, false}, {SDL_SCANCODE_TAB, 0x0F, false},
    {SDL_SCANCODE_Q, 0x10, false}, {SDL_SCANCODE_W, 0x11, false}, {SDL_SCANCODE_E, 0x12, false},
    {SDL_SCANCODE_R, 0x13, false}, {SDL_SCANCODE_T, 0x14, false}, {SDL_SCANCODE_Y, 0x15, false},
    {SDL_SCANCODE_U, 0x16, false}, {SDL_SCANCODE_I, 0x17, false}, {SDL_SCANCODE_O, 0x18, false},
    {SDL_SCANCODE_P, 0x19, false}, {SDL_SCANCODE_LEFTBRACKET, 0x1A, false}, {SDL_SCANCODE_RIGHTBRACKET, 0x1B, false},
    {SDL_SCANCODE_RETURN, 0x1C, false}, {SDL_SCANCODE_LCTRL, 0x1D, false}, {SDL_SCANCODE_A, 0x1E, false},
    {SDL_SCANCODE_S, 0x1F, false}, {SDL_SCANCODE_D, 0x20, false}, {SDL_SCANCODE_F, 0x21, false},
    {SDL_SCANCODE_G, 0x22, false}, {SDL_SCANCODE_H, 0x23, false}, {SDL_SCANCODE_J, 0x24, false},
    {SDL_SCANCODE_K, 0x25, false}, {SDL_SCANCODE_L, 0x26, false}, {SDL_SCANCODE_SEMICOLON, 0x27, false},
    {SDL_SCANCODE_APOSTROPHE, 0x28, false}, {SDL_SCANCODE_GRAVE, 0x29, false}, {SDL_SCANCODE_LSHIFT, 0x2A, false},
    {SDL_SCANCODE_BACKSLASH, 0x2B, false}, {SDL_SCANCODE_Z, 0x2C, false}, {SDL_SCANCODE_X, 0x2D, false},
    {SDL_SCANCODE_C, 0x2E, false}, {SDL_SCANCODE_V, 0x2F, false}, {SDL_SCANCODE_B, 0x30, false},
    {SDL_SCANCODE_N, 0x31, false}, {SDL_SCANCODE_M, 0x32, false}, {SDL_SCANCODE_COMMA, 0x33, false},
    {SDL_SCANCODE_PERIOD, 0x34, false}, {SDL_SCANCODE_SLASH, 0x35, false}, {SDL_SCANCODE_RSHIFT, 0x36, false},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37, false}, {SDL_SCANCODE_LALT, 0x38, false}, {SDL_SCANCODE_SPACE, 0x39, false},
    {SDL_SCANCODE_CAPSLOCK, 0x3A, false}, {SDL_SCANCODE_F1, 0x3B, false}, {SDL_SCANCODE_F2, 0x3C, false},
    {SDL_SCANCODE_F3, 0x3D, false}, {SDL_SCANCODE_F4, 0x3E, false}, {SDL_SCANCODE_F5, 0x3F, false},
    {SDL_SCANCODE_F6, 0x40, false}, {SDL_SCANCODE_F7, 0x41, false}, {SDL_SCANCODE_F8, 0x42, false},
    {SDL_SCANCODE_F9, 0x43, false}, {SDL_SCANCODE_F10, 0x44, false}, {SDL_SCANCODE_NUMLOCKCLEAR, 0x45, false},
    {SDL_SCANCODE_SCROLLLOCK, 0x46, false}, {SDL_SCANCODE_KP_7, 0x47, false}, {SDL_SCANCODE_KP_8, 0x48, false},
    {SDL_SCANCODE_KP_9, 0x49, false}, {SDL_SCANCODE_KP_MINUS, 0x4A, false}, {SDL_SCANCODE_KP_4, 0x4B, false},
    {SDL_SCANCODE_KP_5, 0x4C, false}, {SDL_SCANCODE_KP_6, 0x4D, false}, {SDL_SCANCODE_KP_PLUS, 0x4E, false},
    {SDL_SCANCODE_KP_1, 0x4F, false}, {SDL_SCANCODE_KP_2, 0x50, false}, {SDL_SCANCODE_KP_3, 0x51, false},
    {SDL_SCANCODE_KP_0, 0x52, false}, {SDL_SCANCODE_KP_PERIOD, 0x53, false}, {SDL_SCANCODE_NONUSBACKSLASH, 0x56, false},
    {SDL_SCANCODE_F11, 0x57, false}, {SDL_SCANCODE_F12, 0x58, false},
    {SDL_SCANCODE_KP_ENTER, 0x1C, true}, {SDL_SCANCODE_RCTRL, 0x1D, true}, {SDL_SCANCODE_KP_DIVIDE, 0x35, true},
    {SDL_SCANCODE_RALT, 0x38, true}, {SDL_SCANCODE_HOME, 0x47, true}, {SDL_SCANCODE_UP, 0x48, true},
    {SDL_SCANCODE_PAGEUP, 0x49, true}, {SDL_SCANCODE_LEFT, 0x4B, true}, {SDL_SCANCODE_RIGHT, 0x4D, true},
    {SDL_SCANCODE_END, 0x4F, true}, {SDL_SCANCODE_DOWN, 0x50, true}, {SDL_SCANCODE_PAGEDOWN, 0x51, true},
    {SDL_SCANCODE_INSERT, 0x52, true}, {SDL_SCANCODE_DELETE, 0x53, true},
};

// The braces pick the initializer-list constructor, which keeps a leading zero byte; a string
// built from a C string would end at it and come out empty.
std::string two(char a, uint8_t b) { return std::string{a, static_cast<char>(b)}; }

// Code page 437 from 0x80 on, as far as a keyboard can type it: the accented letters and the
// signs that follow them. The line-drawing block 0xB0..0xDF cannot be typed.
constexpr std::pair<char32_t, uint8_t> kPage437[] = {
    {U'Ç', 0x80}, {U'ü', 0x81}, {U'é', 0x82}, {U'â', 0x83}, {U'ä', 0x84}, {U'à', 0x85}, {U'å', 0x86},
    {U'ç', 0x87}, {U'ê', 0x88}, {U'ë', 0x89}, {U'è', 0x8A}, {U'ï', 0x8B}, {U'î', 0x8C}, {U'ì', 0x8D},
    {U'Ä', 0x8E}, {U'Å', 0x8F}, {U'É', 0x90}, {U'æ', 0x91}, {U'Æ', 0x92}, {U'ô', 0x93}, {U'ö', 0x94},
    {U'ò', 0x95}, {U'û', 0x96}, {U'ù', 0x97}, {U'ÿ', 0x98}, {U'Ö', 0x99}, {U'Ü', 0x9A}, {U'¢', 0x9B},
    {U'£', 0x9C}, {U'¥', 0x9D}, {U'ƒ', 0x9F}, {U'á', 0xA0}, {U'í', 0xA1}, {U'ó', 0xA2}, {U'ú', 0xA3},
    {U'ñ', 0xA4}, {U'Ñ', 0xA5}, {U'ª', 0xA6}, {U'º', 0xA7}, {U'¿', 0xA8}, {U'¬', 0xAA}, {U'½', 0xAB},
    {U'¼', 0xAC}, {U'¡', 0xAD}, {U'«', 0xAE}, {U'»', 0xAF}, {U'ß', 0xE1}, {U'µ', 0xE6}, {U'±', 0xF1},
    {U'÷', 0xF6}, {U'°', 0xF8}, {U'·', 0xFA}, {U'²', 0xFD},
};

}  // namespace

// Takes the first match in a linear search, so a key must be listed once. A key outside the table
// gives a default ScanCode rather than an error.
ScanCode scan_code(SDL_Scancode key) {
    for (const Entry& e : kKeys) {
        if (e.key == key) return {e.make, e.extended};
    }
    return {};
}

// The special keys are settled first, then the function keys, then those that need the scan code.
// Where several modifiers are down, Alt wins over Ctrl and Ctrl over Shift, except in the four
// keys of the switch, which look only at the one modifier named there.
std::string key_to_dos(SDL_Scancode key, uint16_t modifiers) {
    const bool ctrl = modifiers & KMOD_CTRL;
    const bool alt = modifiers & KMOD_LALT;  // AltGr types characters on many layouts
    const bool shift = modifiers & KMOD_SHIFT;
    switch (key) {
    case SDL_SCANCODE_ESCAPE: return std::string(1, 0x1B);
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return std::string(1, ctrl ? 0x0A : 0x0D);
    case SDL_SCANCODE_BACKSPACE: return std::string(1, ctrl ? 0x7F : 0x08);
    // Shift+Tab has no ASCII code, so it goes out as a pair whose second byte is Tab's own make
    // code, 0x0F.
    case SDL_SCANCODE_TAB: return shift ? two(kNul, 0x0F) : std::string(1, 0x09);
    default: break;
    }
    // The subtraction relies on SDL numbering F1 to F10 consecutively.
    if (key >= SDL_SCANCODE_F1 && key <= SDL_SCANCODE_F10) {
        const uint8_t n = static_cast<uint8_t>(key - SDL_SCANCODE_F1);
        // The BIOS gives each shift state its own run of codes for F1..F10.
        const uint8_t base = alt ? 0x68 : ctrl ? 0x5E : shift ? 0x54 : 0x3B;
        // Ctrl+F5, for example, has n = 4 and base 0x5E, giving the bytes 0x00 0x62.
        return two(kNul, static_cast<uint8_t>(base + n));
    }
    if (key == SDL_SCANCODE_F11 || key == SDL_SCANCODE_F12) {
        const uint8_t n = key == SDL_SCANCODE_F11 ? 0 : 1;
        // F11 and F12 have codes of their own, outside the runs of F1..F10. The bases lie two
        // apart, one code for each of the two keys: Ctrl+F12 is 0x89 + 1 = 0x8A.
        const uint8_t base = alt ? 0x8B : ctrl ? 0x89 : shift ? 0x87 : 0x85;
        return two(kNul, static_cast<uint8_t>(base + n));
    }
    const ScanCode code = scan_code(key);
    // Home, the arrows, Insert, Delete and their neighbours. The test for `extended` keeps the
    // keypad out, since its keys have the same make codes but may type digits. Modifiers make no
    // difference here: Left and Ctrl+Left both give 0x00 0x4B.
    if (code.extended && code.make >= 0x47 && code.make <= 0x53) return two(kNul, code.make);
    if (key >= SDL_SCANCODE_A && key <= SDL_SCANCODE_Z) {
        // Alt with a letter uses the key's position, not its place in the alphabet: Alt+Q gives
        // 0x00 0x10.
        if (alt) return two(kNul, code.make);
        // Control characters count from A = 1, so Ctrl+C is 3 and Ctrl+Z is 26. This relies on SDL
        // numbering the letters in alphabetical order.
        if (ctrl) return std::string(1, static_cast<char>(key - SDL_SCANCODE_A + 1));
    }
    if (alt && code.make >= 0x02 && code.make <= 0x0D) {
        return two(kNul, static_cast<uint8_t>(code.make + 0x76));  // Alt+1..Alt+= are 0x78..0x83
    }
    // A plain letter, digit or sign ends here with no bytes, because its character arrives as
    // text; bytes from here as well would enter it twice.
    return {};
}

// Decodes one code point at a time and appends at most one byte for it. Control characters and
// characters that the code page table lacks are dropped without a substitute.
std::string text_to_dos(std::string_view utf8) {
    std::string bytes;
    for (size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<uint8_t>(utf8[i]);
        const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x06 ? 2 : (lead >> 4) == 0x0E ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
        // The mask strips the length marker from the lead byte. For é, the bytes C3 A9, length is
        // 2: C3 & 1F = 3, then 3 << 6 | 29 = E9 in hexadecimal, which the table turns into 0x82.
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        // The bound on i + k stops a sequence cut off at the end of the text from reading past it.
        for (int k = 1; k < length && i + k < utf8.size(); ++k) c = c << 6 | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
        i += length;
        if (c >= 0x20 && c < 0x7F) {
            bytes += static_cast<char>(c);
            continue;
        }
        for (const auto& [from, to] : kPage437) {
            if (from == c) bytes += static_cast<char>(to);
        }
    }
    return bytes;
}

}  // namespace native
