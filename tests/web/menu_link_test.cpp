// The page's menu answers: the address's, checked as the launcher checks --device and --rate,
// and the link's, read from what the real menu printed for the keys it was given.
#include <gtest/gtest.h>

#include "platform/web/menu_link.h"
#include "src/machine/machine.h"
#include "src/sound/setup_menu.h"
#include "tests/support/machine_fixture.h"

namespace {

TEST(PageMenuLink, ReadsTheAnswersTheMenuTook) {
    struct Case {
        const char* keys;  // typed at the menu, refused keys among them
        const char* link;
    };
    const Case cases[] = {
        {"14", "device=1&rate=16000"},
        {"622H", "device=6&rate=62799"},
        {"x93812c", "device=3&rate=44100"},  // x, 9 and 8 refused
        {"80h", "device=8&rate=62799"},     // 0 refused at the rate question
        {"7\x1b" "5", "device=7&rate=20000"},
    };
    for (const Case& c : cases) {
        test::MachineFixture m({}, c.keys);
        m.pc.run([] {
            select_sound_setup();
            machine::dos_terminate(0);
        });
        web::MenuEcho echo;
        for (const char byte : m.console) echo.take(static_cast<uint8_t>(byte));
        EXPECT_EQ(echo.link_query(), c.link) << c.keys;
    }
}

TEST(PageMenuLink, NoLinkBeforeTheMenuIsAnswered) {
    for (const char* keys : {"6", "62", "31"}) {  // the keys run out at a card's question
        test::MachineFixture m({}, keys);
        m.pc.run([] { select_sound_setup(); });
        web::MenuEcho echo;
        for (const char byte : m.console) echo.take(static_cast<uint8_t>(byte));
        EXPECT_EQ(echo.link_query(), "") << keys;
    }
}

TEST(PageMenuLink, TheAddressAnswersAsTheLaunchersOptions) {
    struct Case {
        const char* device;
        const char* rate;
        const char* keys;
        const char* error;
    };
    const Case cases[] = {
        {"1", "16000", "14", ""},
        {"6", "62799", "622H", ""},  // the card where the page's machine has it: 220h, line 7
        {"3", "c", "322c", ""},
        {"9", "44100", "", "device=9: the menu offers devices 1 to 8"},
        {"", "44100", "", "device=: the menu offers devices 1 to 8"},
        {"1", "44000", "",
         "rate=44000: the menu offers 4000, 8000, 12000, 16000, 20000, 24000, 28000, 32000, 36000, 44100 or 62799 (Hz), "
         "or a key 1-9, C, H"},
    };
    for (const Case& c : cases) {
        const web::AddressAnswers answers = web::address_answers(c.device, c.rate);
        EXPECT_EQ(answers.keys, c.keys) << c.device << " " << c.rate;
        EXPECT_EQ(answers.error, c.error) << c.device << " " << c.rate;
    }
}

}  // namespace
