/*
 * Turns the browser's name for a key's place into the make code and E0 flag a PC keyboard would
 * send for it, by searching a constant table from the top. Page::key asks on each press and
 * release, after launcher_key has claimed the space, plus and minus keys, and hands the result to
 * drive::scan_bytes and drive::key_to_dos. Nothing is kept between calls, so which keys are down
 * is not known here.
 */
#include "platform/web/keys.h"

namespace web {

namespace {

// One row of the table; scan_code copies its last two fields into the result.
struct Entry {
    // Views a string literal, so it stays valid for the whole run.
    std::string_view code;
    // The code for going down, below 0x80 in every row; whether the key goes up or down is told to
    // drive::scan_bytes separately.
    uint8_t make;
    // Needed to tell keys apart, since make alone repeats: Enter and NumpadEnter are both 0x1C,
    // and only the second sets this.
    bool extended;
};

// The 101-key layout in set 1. Keypad keys keep their own codes; the six keys above the
// arrows and the arrows themselves are the E0 doubles of keypad keys.
constexpr Entry kKeys[] = {
    {"Escape", 0x01, false}, {"Digit1", 0x02, false}, {"Digit2", 0x03, false}, {"Digit3", 0x04, false},
    {"Digit4", 0x05, false}, {"Digit5", 0x06, false}, {"Digit6", 0x07, false}, {"Digit7", 0x08, false},
    {"Digit8", 0x09, false}, {"Digit9", 0x0A, false}, {"Digit0", 0x0B, false}, {"Minus", 0x0C, false},
    {"Equal", 0x0D, false}, {"Backspace", 0x0E, false}, {"Tab", 0x0F, false}, {"KeyQ", 0x10, false},
    {"KeyW", 0x11, false}, {"KeyE", 0x12, false}, {"KeyR", 0x13, false}, {"KeyT", 0x14, false},
    {"KeyY", 0x15, false}, {"KeyU", 0x16, false}, {"KeyI", 0x17, false}, {"KeyO", 0x18, false},
    {"KeyP", 0x19, false}, {"BracketLeft", 0x1A, false}, {"BracketRight", 0x1B, false}, {"Enter", 0x1C, false},
    {"ControlLeft", 0x1D, false}, {"KeyA", 0x1E, false}, {"KeyS", 0x1F, false}, {"KeyD", 0x20, false},
    {"KeyF", 0x21, false}, {"KeyG", 0x22, false}, {"KeyH", 0x23, false}, {"KeyJ", 0x24, false},
    {"KeyK", 0x25, false}, {"KeyL", 0x26, false}, {"Semicolon", 0x27, false}, {"Quote", 0x28, false},
    {"Backquote", 0x29, false}, {"ShiftLeft", 0x2A, false}, {"Backslash", 0x2B, false}, {"KeyZ", 0x2C, false},
    {"KeyX", 0x2D, false}, {"KeyC", 0x2E, false}, {"KeyV", 0x2F, false}, {"KeyB", 0x30, false},
    {"KeyN", 0x31, false}, {"KeyM", 0x32, false}, {"Comma", 0x33, false}, {"Period", 0x34, false},
    {"Slash", 0x35, false}, {"ShiftRight", 0x36, false}, {"NumpadMultiply", 0x37, false}, {"AltLeft", 0x38, false},
    {"Space", 0x39, false}, {"CapsLock", 0x3A, false}, {"F1", 0x3B, false}, {"F2", 0x3C, false},
    {"F3", 0x3D, false}, {"F4", 0x3E, false}, {"F5", 0x3F, false}, {"F6", 0x40, false},
    {"F7", 0x41, false}, {"F8", 0x42, false}, {"F9", 0x43, false}, {"F10", 0x44, false},
    {"NumLock", 0x45, false}, {"ScrollLock", 0x46, false}, {"Numpad7", 0x47, false}, {"Numpad8", 0x48, false},
    {"Numpad9", 0x49, false}, {"NumpadSubtract", 0x4A, false}, {"Numpad4", 0x4B, false}, {"Numpad5", 0x4C, false},
    {"Numpad6", 0x4D, false}, {"NumpadAdd", 0x4E, false}, {"Numpad1", 0x4F, false}, {"Numpad2", 0x50, false},
    {"Numpad3", 0x51, false}, {"Numpad0", 0x52, false}, {"NumpadDecimal", 0x53, false},
    {"IntlBackslash", 0x56, false}, {"F11", 0x57, false}, {"F12", 0x58, false},
    {"NumpadEnter", 0x1C, true}, {"ControlRight", 0x1D, true}, {"NumpadDivide", 0x35, true},
    {"AltRight", 0x38, true}, {"Home", 0x47, true}, {"ArrowUp", 0x48, true}, {"PageUp", 0x49, true},
    {"ArrowLeft", 0x4B, true}, {"ArrowRight", 0x4D, true}, {"End", 0x4F, true}, {"ArrowDown", 0x50, true},
    {"PageDown", 0x51, true}, {"Insert", 0x52, true}, {"Delete", 0x53, true},
};

}  // namespace

drive::ScanCode scan_code(std::string_view code) {
    for (const Entry& e : kKeys) {
        // The match is exact and case-sensitive: "ArrowUp" gives 0x48 with the flag set, "arrowup"
        // nothing.
        if (e.code == code) return {e.make, e.extended};
    }
    // A name outside the table gives a value-initialised ScanCode; Page::key passes it on without
    // a test.
    return {};
}

}  // namespace web
