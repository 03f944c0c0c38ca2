// The page's key names and the window's keys reach the PC keyboard alike: the same key sends
// the same scan codes and types the same DOS bytes in the browser as in the native window.
#include <gtest/gtest.h>

#include "platform/native/keys.h"
#include "platform/web/keys.h"

namespace {

TEST(PageKeys, SendWhatTheWindowsKeysSend) {
    struct Case {
        const char* code;  // KeyboardEvent.code
        SDL_Scancode key;
    };
    const Case cases[] = {
        {"Escape", SDL_SCANCODE_ESCAPE},     {"Digit1", SDL_SCANCODE_1},          {"Digit8", SDL_SCANCODE_8},
        {"KeyC", SDL_SCANCODE_C},            {"KeyH", SDL_SCANCODE_H},            {"KeyQ", SDL_SCANCODE_Q},
        {"Enter", SDL_SCANCODE_RETURN},      {"NumpadEnter", SDL_SCANCODE_KP_ENTER}, {"Backspace", SDL_SCANCODE_BACKSPACE},
        {"Tab", SDL_SCANCODE_TAB},           {"Space", SDL_SCANCODE_SPACE},       {"F1", SDL_SCANCODE_F1},
        {"F12", SDL_SCANCODE_F12},           {"ArrowUp", SDL_SCANCODE_UP},        {"Numpad8", SDL_SCANCODE_KP_8},
        {"Delete", SDL_SCANCODE_DELETE},     {"ControlRight", SDL_SCANCODE_RCTRL}, {"AltLeft", SDL_SCANCODE_LALT},
        {"IntlBackslash", SDL_SCANCODE_NONUSBACKSLASH},
    };
    for (const Case& c : cases) {
        const drive::ScanCode page = web::scan_code(c.code);
        const drive::ScanCode window = native::scan_code(c.key);
        EXPECT_NE(page.make, 0) << c.code;
        EXPECT_EQ(page.make, window.make) << c.code;
        EXPECT_EQ(page.extended, window.extended) << c.code;
        for (const bool down : {true, false}) {
            EXPECT_EQ(drive::scan_bytes(page, down), drive::scan_bytes(window, down)) << c.code;
        }
        EXPECT_EQ(drive::key_to_dos(page, {}), native::key_to_dos(c.key, KMOD_NONE)) << c.code;
        EXPECT_EQ(drive::key_to_dos(page, {false, true, false}), native::key_to_dos(c.key, KMOD_LCTRL)) << c.code;
    }
    EXPECT_EQ(web::scan_code("MetaLeft").make, 0) << "the PC keyboard has no such key";
    EXPECT_EQ(drive::scan_bytes(web::scan_code("ArrowUp"), false), (std::vector<uint8_t>{0xE0, 0xC8}));
}

}  // namespace
