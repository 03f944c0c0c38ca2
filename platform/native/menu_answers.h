// --device and --rate as the keys a user would type at the intro's set-up menu, so the menu is
// still drawn and answered the way it always is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/pc/pc.h"

namespace native {

// The replay-rate question's choices: the key, the figure the menu shows, the divisor it sets.
struct MenuRate {
    char key;
    const char* label_hz;
    uint16_t timer_divisor;
};
inline constexpr MenuRate kMenuRates[] = {
    {'1', "4000", 299}, {'2', "8000", 150}, {'3', "12000", 100}, {'4', "16000", 75}, {'5', "20000", 60}, {'6', "24000", 50},
    {'7', "28000", 43}, {'8', "32000", 38}, {'9', "36000", 34},  {'C', "44100", 27}, {'H', "62799", 19}};

struct MenuAnswers {
    std::optional<std::string> keys;
    std::string error;  // why the menu offers no such choice
};

// `device` 1..8 as the menu numbers them; `rate` the menu's Hz figure ("44100") or its key
// ("C"). The Sound Blaster's two extra questions are answered with the card where `machine`
// puts it, so the intro looks for the card where it is.
MenuAnswers menu_answers(const std::string& device, const std::string& rate, const pc::Config& machine);

}  // namespace native
