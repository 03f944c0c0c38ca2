/*
 * Turns host keys into what the machine expects, along two paths. scan_bytes gives the bytes for
 * the keyboard port, while key_to_dos and text_to_dos give those for DOS input. A key that types a
 * character gets an empty string from key_to_dos, since its byte comes through text_to_dos.
 */
#include "platform/drive/keys.h"

#include "platform/drive/code_page_437.h"
#include "src/machine/hardware.h"

namespace drive {

namespace {

constexpr char kNul = 0;
constexpr uint8_t kEscape = 0x01;
constexpr uint8_t kDigit1 = 0x02;
constexpr uint8_t kEquals = 0x0D;
constexpr uint8_t kBackspace = 0x0E;
constexpr uint8_t kTab = 0x0F;
constexpr uint8_t kEnter = 0x1C;
constexpr uint8_t kF1 = 0x3B;
constexpr uint8_t kF10 = 0x44;
constexpr uint8_t kF11 = 0x57;
constexpr uint8_t kF12 = 0x58;
// The keys above the arrows and the arrows themselves, as the E0 doubles of the keypad.
constexpr uint8_t kKeypadFirst = 0x47;
constexpr uint8_t kKeypadLast = 0x53;

// The letters in the order of their make codes, from Q at 0x10; '-' where a code is no letter.
constexpr std::string_view kLetters = "qwertyuiop----asdfghjkl-----zxcvbnm";
constexpr uint8_t kFirstLetterCode = 0x10;

char letter(ScanCode code) {
    // The make code less 0x10 indexes kLetters: 0x1E gives 14, the 'a'. The lower bound must be
    // tested first, or the subtraction would go negative.
    if (code.extended || code.make < kFirstLetterCode || code.make >= kFirstLetterCode + kLetters.size()) return 0;
    const char c = kLetters[code.make - kFirstLetterCode];
    return c == '-' ? 0 : c;
}

std::string two(char a, uint8_t b) { return std::string{a, static_cast<char>(b)}; }

}  // namespace

std::vector<uint8_t> scan_bytes(ScanCode code, bool pressed) {
    if (code.make == 0) return {};
    const uint8_t byte = pressed ? code.make : static_cast<uint8_t>(code.make | hw::kBreakBit);
    if (code.extended) return {kExtendedPrefix, byte};
    return {byte};
}

std::string key_to_dos(ScanCode code, Modifiers m) {
    if (!code.extended) {
        switch (code.make) {
        case kEscape: return std::string(1, 0x1B);
        case kBackspace: return std::string(1, m.ctrl ? 0x7F : 0x08);
        case kTab: return m.shift ? two(kNul, 0x0F) : std::string(1, 0x09);
        default: break;
        }
    }
    // Tested without regard to the extended flag, and before the tests that need it.
    if (code.make == kEnter) return std::string(1, m.ctrl ? 0x0A : 0x0D);  // either Enter key
    if (!code.extended && code.make >= kF1 && code.make <= kF10) {
        // The BIOS gives each shift state its own run of codes for F1..F10.
        const uint8_t base = m.alt ? 0x68 : m.ctrl ? 0x5E : m.shift ? 0x54 : 0x3B;
        // Ctrl+F10 gives 0x5E + 9 = 0x67. Alt wins over Ctrl, and Ctrl over Shift.
        return two(kNul, static_cast<uint8_t>(base + code.make - kF1));
    }
    if (!code.extended && (code.make == kF11 || code.make == kF12)) {
        const uint8_t base = m.alt ? 0x8B : m.ctrl ? 0x89 : m.shift ? 0x87 : 0x85;
        // F11 and F12 do not follow F10 in make codes, so they count from their own base:
        // Shift+F12 is 0x88.
        return two(kNul, static_cast<uint8_t>(base + code.make - kF11));
    }
    if (code.extended && code.make >= kKeypadFirst && code.make <= kKeypadLast) return two(kNul, code.make);
    if (const char c = letter(code)) {
        // Alt is tested before Ctrl, so with both held a letter gives 0 and its make code.
        if (m.alt) return two(kNul, code.make);
        // Ctrl+C gives 3, Ctrl+Z 26.
        if (m.ctrl) return std::string(1, static_cast<char>(c - 'a' + 1));
    }
    if (m.alt && !code.extended && code.make >= kDigit1 && code.make <= kEquals) {
        return two(kNul, static_cast<uint8_t>(code.make + 0x76));  // Alt+1..Alt+= are 0x78..0x83
    }
    return {};
}

std::string text_to_dos(std::string_view utf8) {
    std::string bytes;
    for (size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<uint8_t>(utf8[i]);
        // The lead byte's high bits tell the length. A stray continuation byte counts as one, so
        // the loop moves on and finds the next character. A sequence cut short at the end is
        // clipped by substr, and i then passes the size, which ends the loop.
        const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x06 ? 2 : (lead >> 4) == 0x0E ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
        const std::string_view character = utf8.substr(i, static_cast<size_t>(length));
        i += static_cast<size_t>(length);
        // Control characters and 0x7F fail this test and have no byte above 0x7F either, so they
        // are dropped; key_to_dos delivers Enter, Tab and the like.
        if (lead >= 0x20 && lead < 0x7F) {
            bytes += static_cast<char>(lead);
        } else if (const uint8_t byte = from_unicode_above_ascii(character)) {
            bytes += static_cast<char>(byte);
        }
    }
    return bytes;
}

}  // namespace drive
